// Decoding the product's PNG icon into the window icon (GdkPixbuf).
#include "image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "glib_handles.h"

namespace fw {

// Feeds the whole PNG buffer to a loader, scales the decoded image to size × size with the
// highest-quality interpolation, adds an alpha channel and copies the rows into a tightly packed
// RGBA vector. Any step that fails yields none.
std::optional<Image> decode_png_icon(std::string_view png, int size) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return std::nullopt;
    bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // The loader is closed even when the write failed, so that it is finished either way. A
    // failure of either step gives none.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed)
        return std::nullopt;
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (decoded == nullptr)
        return std::nullopt;

    GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(decoded, size, size, GDK_INTERP_HYPER));
    if (!scaled)
        return std::nullopt;
    // FALSE keeps any alpha the PNG already had. Afterwards every pixel has 4 bytes, which the row
    // copy below relies on.
    GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
    if (!rgba)
        return std::nullopt;

    Image image;
    image.width = gdk_pixbuf_get_width(rgba.get());
    image.height = gdk_pixbuf_get_height(rgba.get());
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    image.rgba.reserve(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        // The rowstride may be longer than width × 4 because of row padding. Only width × 4 bytes
        // are taken from each row: at width 48 that is 192 bytes, whatever the stride.
        const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
    }
    return image;
}

}  // namespace fw
