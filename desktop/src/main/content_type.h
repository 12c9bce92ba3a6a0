/*
 * Maps a path's extension to a MIME type through a fixed run of comparisons, with a generic binary
 * type for a missing or unlisted extension.
 */
#pragma once
#include <string>
#include <string_view>

#include "vl/ascii.h"

namespace vl::shell {

// Content type of an embedded file by its extension.
inline std::string content_type(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  std::string ext;
  // A dot counts only after the last slash, so "/v1.2/readme" has no extension. Letters are
  // lowered first, so "/a/B.HTML" compares as ".html".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    for (char c : path.substr(dot)) ext += ascii_lower(c);
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

}  // namespace vl::shell
