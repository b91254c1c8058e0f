// Owning handles for GLib values (strings, parsed URIs, errors, objects), shared by the
// framework core and its GTK backend: each value is released exactly once, by the matching
// free or unref. Unique pointers: moved, never copied.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace fw {

// The deleter that hands a value to `Release` (g_free, g_uri_unref, ...); null stays untouched.
template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* value) const {
        if (value != nullptr)
            Release(value);
    }
};

using GCharPtr = std::unique_ptr<gchar, ReleaseWith<g_free>>;
using GUriPtr = std::unique_ptr<GUri, ReleaseWith<g_uri_unref>>;
using GErrorPtr = std::unique_ptr<GError, ReleaseWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;

// An object we hold one reference to.
template <class T>
using GObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

}  // namespace fw
