// Owning handles for plain GLib values (strings, parsed URIs), shared by the framework core and
// its GTK backend: each value is released exactly once, by the matching free or unref.
#pragma once

#include <glib.h>

#include <memory>

namespace fw {

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GUriUnref {
    void operator()(GUri* uri) const {
        if (uri != nullptr)
            g_uri_unref(uri);
    }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

}  // namespace fw
