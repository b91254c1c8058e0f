// Owning handles for GLib, GObject and libsoup values: each releases its value with the
// matching unref or free call, exactly once. They are unique pointers, so a handle can be
// moved but never copied; sharing a value means taking a new reference explicitly.
#pragma once

#include <glib-object.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "framework/glib_handles.h"

namespace fw::gtk_backend {

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a new reference of its own, leaving the caller's untouched.
template <class T>
GObjectPtr<T> retain(T* object) {
    if (object != nullptr)
        g_object_ref(object);
    return GObjectPtr<T>(object);
}

// A floating widget or object becomes ours: the floating reference is sunk.
template <class T>
GObjectPtr<T> adopt_floating(T* object) {
    if (object != nullptr)
        g_object_ref_sink(object);
    return GObjectPtr<T>(object);
}

using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, ReleaseWith<soup_message_headers_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;

}  // namespace fw::gtk_backend
