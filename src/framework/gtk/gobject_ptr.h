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

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr)
            g_object_unref(object);
    }
};

// An object we hold one reference to.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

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

struct GErrorFree {
    void operator()(GError* e) const {
        if (e != nullptr)
            g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* b) const {
        if (b != nullptr)
            g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct SoupHeadersUnref {
    void operator()(SoupMessageHeaders* h) const {
        if (h != nullptr)
            soup_message_headers_unref(h);
    }
};
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref>;

struct UserScriptUnref {
    void operator()(WebKitUserScript* s) const {
        if (s != nullptr)
            webkit_user_script_unref(s);
    }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

}  // namespace fw::gtk_backend
