// The client's GStreamer plugin, loaded by the media engine of the web views
// (web_media.cpp puts it on GStreamer's path and names its tracer). The
// tracer takes the ring buffer off every queue2 as it joins a bin.
//
// WebKitGTK plays a blob: URL, such as a device copy, through a queue2 that
// keeps the body in a ring buffer of 2 MiB, so that parsers may read it at
// random. When the ring wraps over the range being written, GStreamer 1.22's
// queue2 leaves the range's start where it was: the range still claims the
// overwritten bytes, and a read there gets the bytes 2 MiB further on. The
// type finder goes back to the head after probing the tail and the middle, a
// parser reads on behind a writer that the probe let run ahead, a listener
// seeks backwards: a body over 2 MiB then fails as "Could not determine type
// of stream", loses the decoder's sync or plays the wrong part. Without the
// ring buffer the queue hands the body on in order, and a parser that wants
// another place asks the source for it.
#include <gst/gst.h>

#include "platform/web_media.h"

namespace {

constexpr const char* kRingBuffer = "ring-buffer-max-size";

void on_bin_add_post(GObject* tracer, GstClockTime when, GstBin* bin, GstElement* element, gboolean added) {
  if (!added || g_strcmp0(G_OBJECT_TYPE_NAME(element), "GstQueue2") != 0) return;
  guint64 ring = 0;
  g_object_get(element, kRingBuffer, &ring, nullptr);
  if (ring != 0) g_object_set(element, kRingBuffer, guint64{0}, nullptr);
}

struct QueueTracer {
  GstTracer parent;
};

struct QueueTracerClass {
  GstTracerClass parent;
};

}  // namespace

G_DEFINE_TYPE(QueueTracer, queue_tracer, GST_TYPE_TRACER)

static void queue_tracer_class_init(QueueTracerClass*) {}

static void queue_tracer_init(QueueTracer* self) {
  gst_tracing_register_hook(GST_TRACER(self), "bin-add-post", G_CALLBACK(on_bin_add_post));
}

static gboolean plugin_init(GstPlugin* plugin) {
  // The name views a literal, so it ends in a null.
  return gst_tracer_register(plugin, vl::platform::kMediaTracer.data(), queue_tracer_get_type());
}

// GStreamer's plugin definition names the package through this macro.
#define PACKAGE "vellomar"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vellomar, "The Vellomar client's media engine fixes",
                  plugin_init, "1", "Proprietary", PACKAGE, "vellomar")
