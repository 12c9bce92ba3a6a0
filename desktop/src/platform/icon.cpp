/*
 * Draws the application icon with cairo at any requested size and converts between cairo surfaces
 * and the packed pixel rows of Icon, from which the PNG file is written.
 */
#include "platform/icon.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace vl::platform {

// Every measure is a share of the size, so the shape scales: at 128 the corner radius is 28.16 and
// the stroke 14.08 pixels wide.
Icon draw_app_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double s = size, r = s * 0.22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 6 / 255.0, 6 / 255.0, 6 / 255.0);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, s * 0.28, s * 0.30);
  cairo_line_to(cr, s * 0.50, s * 0.72);
  cairo_line_to(cr, s * 0.72, s * 0.30);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  Icon icon;
  icon.width = icon.height = size;
  icon.pixels.resize(std::size_t(size) * size);
  int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are copied singly because cairo's stride may exceed width * 4, while Icon has no padding.
  // The data belongs to the surface, which must outlive this loop.
  for (int y = 0; y < size; ++y)
    std::memcpy(&icon.pixels[std::size_t(y) * size], data + y * stride, std::size_t(size) * 4);
  cairo_surface_destroy(surface);
  return icon;
}

bool write_icon_png(const Icon& icon, const std::string& path) {
  int stride = icon.width * 4;
  // Cairo wants writable memory, so it gets a copy that outlives the surface.
  std::vector<std::uint32_t> pixels = icon.pixels;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                 CAIRO_FORMAT_ARGB32, icon.width, icon.height, stride);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace vl::platform
