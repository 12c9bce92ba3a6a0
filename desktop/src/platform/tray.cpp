/*
 * Publishes a tray icon over D-Bus as a StatusNotifierItem, with its menu served by libdbusmenu.
 * create_tray builds the menu, exports the item object, requests a bus name and starts looking out
 * for the watcher. After that the host reads the item through get_property, clicks arrive in
 * call_method and menu choices in on_item_activated, and these call the TrayHandlers. The state is
 * one Tray behind g_tray plus the flag g_host; the setters do nothing until a tray exists.
 */
#include "platform/tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <map>

namespace vl::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The interface GDBus exports for the item. get_property has a branch for each property listed
// here, and the type it returns must match the signature; a property added here needs its branch
// there.
const char* const kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

struct Tray {
  GDBusConnection* bus = nullptr;
  std::string id;
  std::string bus_name;
  std::string tooltip;
  Icon icon;
  TrayHandlers handlers;
  DbusmenuServer* menu = nullptr;
  // Menu items by entry id, so that the setters can find them. Separators have no id and are left
  // out; of two entries with the same id the later one is kept.
  std::map<std::string, DbusmenuMenuitem*> items;
};

// Not cleared once create_tray has succeeded, which is why the watcher callbacks use it unchecked.
Tray* g_tray = nullptr;
bool g_host = false;

// Menus take "_" as the mnemonic mark; a literal one is written twice.
std::string menu_label(const std::string& text) {
  std::string out;
  // The text my_file becomes my__file, which the menu shows as my_file again.
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Packs the icon as a list of width, height and pixel bytes. An icon without pixels gives an empty
// list, which is still a valid value of the property.
GVariant* pixmaps(const Icon& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (!icon.pixels.empty()) {
    // Network byte order ARGB, as status-notifier hosts expect.
    std::vector<guchar> bytes;
    bytes.reserve(icon.pixels.size() * 4);
    for (std::uint32_t p : icon.pixels) {
      // Shifting makes the byte order the same on any processor: the pixel 0x80FF4020 becomes 80
      // FF 40 20.
      bytes.push_back(p >> 24);
      bytes.push_back((p >> 16) & 255);
      bytes.push_back((p >> 8) & 255);
      bytes.push_back(p & 255);
    }
    // This call copies the bytes, so the vector may end with the block. The @ in the format below
    // takes the finished variant as it is.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, data);
  }
  return g_variant_builder_end(&list);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer) {
  Tray* t = g_tray;
  std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(t->id.c_str());
  if (p == "Title") return g_variant_new_string("Vellomar");
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  if (p == "IconPixmap") return pixmaps(t->icon);
  if (p == "ToolTip") {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    // The fields are icon name, icon pixmaps, title and text; the tooltip goes in as the title and
    // the others stay empty.
    return g_variant_new("(sa(iiay)ss)", "", &empty, t->tooltip.c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void call_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  // Replies before the handler runs, so that the host does not wait for whatever the handler does.
  // The other declared methods get this empty reply and nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A primary click arrives as Activate; the menu is the host's to show.
  if (m == "Activate" && g_tray->handlers.activated) g_tray->handlers.activated();
}

void watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer) {
  // Sent without waiting for the reply, so the event loop is not held up.
  g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_tray->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  // Set before the handler is called, so that tray_host_present already agrees when the handler
  // asks it.
  g_host = true;
  if (g_tray->handlers.host_changed) g_tray->handlers.host_changed(true);
}

void watcher_vanished(GDBusConnection*, const gchar*, gpointer) {
  // GLib also calls this soon after the watch starts when no watcher is on the bus; the old value
  // keeps that first call from being reported as a host that left.
  bool was = g_host;
  g_host = false;
  if (was && g_tray->handlers.host_changed) g_tray->handlers.host_changed(false);
}

void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
  // The string belongs to the signal connection, which deletes it when the handler is
  // disconnected.
  auto* id = static_cast<std::string*>(data);
  if (g_tray && g_tray->handlers.menu_chosen) g_tray->handlers.menu_chosen(*id);
}

}  // namespace

Result<void> create_tray(const std::string& id, const std::string& tooltip, const std::vector<TrayEntry>& entries,
                         const Icon& icon, TrayHandlers handlers) {
  if (g_tray) return fail("the tray icon " + id + " exists already");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return fail(text);
  }
  auto* t = new Tray();
  t->bus = bus;
  t->id = id;
  t->tooltip = tooltip;
  t->icon = icon;
  t->handlers = std::move(handlers);
  // The process id keeps the names of several clients apart: process 4321 asks for
  // org.kde.StatusNotifierItem-4321-1.
  t->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  t->menu = dbusmenu_server_new(kMenuPath);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& e : entries) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (e.id.empty()) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(e.text).c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, e.enabled);
      // Each connection gets its own copy of the id, since the entries are only borrowed for this
      // call while the menu lives on.
      g_signal_connect_data(
          item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), new std::string(e.id),
          [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
      t->items[e.id] = item;
    }
    dbusmenu_menuitem_child_append(root, item);
  }
  dbusmenu_server_set_root(t->menu, root);
  // The server keeps its own reference to the root, so the one from its creation is given up here.
  g_object_unref(root);

  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, &error);
  // There is no setter, as the properties in the XML are all read-only.
  static const GDBusInterfaceVTable vtable = {call_method, get_property, nullptr, {}};
  // Set before the object is exported, because get_property and call_method read it; both failure
  // paths below clear it again.
  g_tray = t;
  guint reg = g_dbus_connection_register_object(bus, kItemPath, info->interfaces[0], &vtable, nullptr, nullptr, &error);
  g_dbus_node_info_unref(info);
  if (!reg) {
    std::string text = error ? error->message : "tray registration failed";
    if (error) g_error_free(error);
    g_tray = nullptr;
    return fail(text);
  }
  // A blocking call, so that the bus has answered the name request before watcher_appeared passes
  // the name on.
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", t->bus_name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) {
    std::string text = error ? error->message : "tray name not available";
    if (error) g_error_free(error);
    g_tray = nullptr;
    return fail(text);
  }
  g_variant_unref(owned);
  // Hosts come and go with the panel: register now and whenever a watcher appears.
  g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared, watcher_vanished,
                                 nullptr, nullptr);
  return {};
}

bool tray_exists() { return g_tray != nullptr; }

bool tray_host_present() { return g_tray && g_host; }

void tray_set_text(const std::string& id, const std::string& text) {
  if (!g_tray) return;
  // An id that is not in the map changes nothing. For a known one, setting the property is enough,
  // as libdbusmenu tells the host about it.
  auto it = g_tray->items.find(id);
  if (it != g_tray->items.end())
    dbusmenu_menuitem_property_set(it->second, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(text).c_str());
}

void tray_set_enabled(const std::string& id, bool enabled) {
  if (!g_tray) return;
  auto it = g_tray->items.find(id);
  if (it != g_tray->items.end())
    dbusmenu_menuitem_property_set_bool(it->second, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
}

void tray_set_tooltip(const std::string& text) {
  if (!g_tray) return;
  g_tray->tooltip = text;
  // Hosts may keep the tooltip they read earlier; the signal tells them to read it again, so the
  // new text has to be stored first.
  g_dbus_connection_emit_signal(g_tray->bus, nullptr, kItemPath, "org.kde.StatusNotifierItem", "NewToolTip", nullptr,
                                nullptr);
}

}  // namespace vl::platform
