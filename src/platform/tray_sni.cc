/*
 * Puts an icon, tooltip and menu on the session bus as a status-notifier item for a desktop panel
 * to draw. Creation exports the item object and its menu, claims a bus name and then registers
 * that name with the panel's watcher. After that the panel pulls: a setter changes a field in Impl
 * and emits a signal, and the panel reads the property again. Clicks come back as D-Bus calls or
 * menu activations and end in the callbacks from the spec. Setters and the destructor carry their
 * work to the default main context.
 */
#include "platform/tray_sni.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <utility>

namespace kelpa::platform {
namespace {

// Registration sends only the bus name, so a panel has to find the item at this conventional path.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
// Serves both as the bus name to watch and call and as the interface name of the registration
// call.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* APP_ID = "kelpa-dashboard";
constexpr const char* APP_TITLE = "KELPA Dashboard";

// GDBus checks incoming calls and property reads against this description before the handlers see
// them. A property declared here needs a branch in Impl::property() that returns the same type, or
// reading it ends in an error.
constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes ownership of `error`: the message is copied out before the error is freed. A null error
// gives the fallback text.
AppError from_gerror(GError* error, std::string_view fallback) {
  std::string message = error && error->message ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return AppError::io(std::move(message));
}

// Runs `job` on the default main context and waits for it; inline when this thread already
// owns the context (or can take it because nobody runs it).
template <class R, class F>
R on_main_context(F&& job) {
  GMainContext* ctx = g_main_context_default();
  // A job queued from the owning thread would never run, since that thread would be blocked in
  // future.get() below.
  if (g_main_context_is_owner(ctx)) return job();
  // Lives on this stack frame and is passed by raw pointer; that works because the function does
  // not return before the job has set the promise. For the same reason the main thread must not be
  // waiting on the calling thread meanwhile.
  struct Call {
    F* job;
    std::promise<R> done;
  } call{&job, {}};
  auto future = call.done.get_future();
  g_main_context_invoke_full(
      ctx, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        try {
          c->done.set_value((*c->job)());
        } catch (...) {
          // Without a value here the waiting thread would get no answer, and the exception would
          // run into GLib's C code. R must therefore be constructible from an AppError.
          c->done.set_value(AppError::io("tray item update failed"));
        }
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  return future.get();
}

// Keeps bus names apart when one process creates several items: process 4242 asks for
// org.kde.StatusNotifierItem-4242-1, then for one ending in -2. A failed name request uses its
// number up too.
std::atomic<int> next_item_number{1};

}  // namespace

// A single underscore in a dbusmenu label marks the next character as the access key, so each one
// is doubled to show as itself: "my_app" becomes "my__app".
std::string escape_menu_label(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

// The bus objects and the data the panel reads. GLib callbacks hold a raw pointer to it, so it
// stays at one heap address from create() until the destructor.
struct StatusNotifierTray::Impl {
  StatusNotifierOptions options;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object_id = 0;
  guint watcher_watch = 0;
  std::string bus_name;
  DbusmenuServer* menu_server = nullptr;

  // Read and written on the main context only.
  tray::render::IconImage icon;
  bool icon_as_template = true;
  std::string tooltip;
  std::shared_ptr<std::function<void(const tray::TrayEvent&)>> on_tray_event;
  std::shared_ptr<std::function<void(const std::string&)>> on_menu_event;

  // Also cleans up after a create() that stopped half-way, hence the test on each member. The
  // watch goes first so that no registration starts during teardown, and the connection goes last
  // because the steps before it still use it.
  ~Impl() {
    if (watcher_watch) g_bus_unwatch_name(watcher_watch);
    if (menu_server) g_object_unref(menu_server);
    if (object_id) g_dbus_connection_unregister_object(bus, object_id);
    // The session connection is shared within the process, so dropping our reference need not
    // close it and the name has to be given back explicitly. Nobody waits for the reply.
    if (bus && !bus_name.empty()) {
      g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName",
                             g_variant_new("(s)", bus_name.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
  }

  void emit(const char* signal, GVariant* args = nullptr) {
    // The null destination broadcasts the signal. The signals sent here carry no value, so the
    // field must be changed before emitting, or the panel could read the old one.
    g_dbus_connection_emit_signal(bus, nullptr, ITEM_PATH, ITEM_INTERFACE, signal, args, nullptr);
  }

  GVariant* pixmap_variant() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // An icon with no width or no height gives an empty array, which is still a valid a(iiay)
    // because the builder was given the full type.
    if (icon.width && icon.height) {
      std::vector<std::uint8_t> argb = icon_as_template
                                           ? tray::render::outlined_mask_argb32_network(icon, options.template_colours)
                                           : tray::render::to_argb32_network(icon, std::nullopt);
      // The bytes are copied into the variant, so `argb` may go out of scope before the panel's
      // answer is sent.
      GVariant* bytes =
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon.width),
                            static_cast<gint32>(icon.height), bytes);
    }
    return g_variant_builder_end(&builder);
  }

  GVariant* empty_pixmaps() const { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

  // Builds a fresh value for each read from the current fields. The variants are floating and
  // GDBus takes them over; null means the name is unknown, which handle_get_property turns into a
  // D-Bus error.
  GVariant* property(const char* name) const {
    std::string_view p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(APP_ID);
    if (p == "Title") return g_variant_new_string(APP_TITLE);
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName" || p == "IconThemePath" || p == "OverlayIconName" ||
        p == "AttentionIconName" || p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "IconPixmap") return pixmap_variant();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);  // a primary click activates
    if (p == "Menu") return g_variant_new_object_path(MENU_PATH);
    return nullptr;
  }

  // Sent without waiting, and a failure is not reported. It needs bus_name, so the watch that
  // triggers it is set up only after the name has been won.
  void register_with_watcher() {
    g_dbus_connection_call(bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  void fire_tray_event(tray::TrayEvent event) const {
    if (!on_tray_event || !*on_tray_event) return;
    try {
      (*on_tray_event)(event);
    } catch (...) {
      // A click handler reports its own failures.
    }
  }

  DbusmenuMenuitem* build_menu_item(const tray::MenuEntry& entry);
  DbusmenuMenuitem* build_menu_root(const tray::NativeMenu& menu);
};

namespace {

// What one menu item needs when chosen. It shares ownership of the handler, so an item that
// outlives its tray's Impl still points at a live function.
struct MenuChoice {
  std::shared_ptr<std::function<void(const std::string&)>> handler;
  std::string id;
};

void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) noexcept {
  auto* choice = static_cast<MenuChoice*>(data);
  if (!choice->handler || !*choice->handler) return;
  try {
    (*choice->handler)(choice->id);
  } catch (...) {
    // The menu handler only starts a task; nothing may escape into GLib.
  }
}

// GLib calls this when the signal connection goes away, normally with its menu item, so replacing
// a menu also frees the choices of the old one.
void free_menu_choice(gpointer data, GClosure*) noexcept { delete static_cast<MenuChoice*>(data); }

void handle_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) noexcept {
  auto* impl = static_cast<StatusNotifierTray::Impl*>(data);
  std::string_view m = method;
  // Answer first: the panel must not wait on what the click does.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  using E = tray::TrayEvent;
  // The protocol reports a finished click, not a press and a release, so one Up event stands for
  // the whole click. The screen coordinates are not passed on.
  if (m == "Activate") impl->fire_tray_event({E::Kind::Click, E::Button::Left, E::ButtonState::Up});
  else if (m == "SecondaryActivate")
    impl->fire_tray_event({E::Kind::Click, E::Button::Middle, E::ButtonState::Up});
  // ContextMenu and Scroll: the panel shows the exported menu itself; nothing to do.
}

GVariant* handle_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError** error, gpointer data) noexcept {
  auto* impl = static_cast<StatusNotifierTray::Impl*>(data);
  GVariant* v = impl->property(name);
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return v;
}

// The null entry is the property setter: every property in ITEM_XML is read-only.
const GDBusInterfaceVTable ITEM_VTABLE = {handle_method_call, handle_get_property, nullptr, {}};

// GDBus calls this once soon after the watch starts if the watcher is already there, and again
// each time the name gets a new owner.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) noexcept {
  static_cast<StatusNotifierTray::Impl*>(data)->register_with_watcher();
}

}  // namespace

// Returns a new reference that the caller must drop after appending the item, as the parent keeps
// its own. Submenus recurse, so entries may nest to any depth.
DbusmenuMenuitem* StatusNotifierTray::Impl::build_menu_item(const tray::MenuEntry& entry) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  // Returns before the label and the handler are set, so a separator has no text and cannot be
  // chosen.
  if (entry.kind == tray::MenuEntry::Kind::Separator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    return item;
  }
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                 escape_menu_label(entry.text).c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
  if (entry.kind == tray::MenuEntry::Kind::Submenu) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const auto& child : entry.children) {
      DbusmenuMenuitem* c = build_menu_item(child);
      dbusmenu_menuitem_child_append(item, c);
      g_object_unref(c);
    }
  }
  // Disabled entries never act; a submenu title acts only where the panel reports it.
  if (entry.enabled) {
    // The connection owns the MenuChoice and frees it through free_menu_choice; nothing else may
    // delete it.
    g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                          G_CALLBACK(on_item_activated), new MenuChoice{on_menu_event, entry.id},
                          free_menu_choice, GConnectFlags(0));
  }
  return item;
}

// The root is never shown itself; it only holds the top-level entries, and an empty menu gives a
// root without children. The caller owns the returned reference.
DbusmenuMenuitem* StatusNotifierTray::Impl::build_menu_root(const tray::NativeMenu& menu) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : menu) {
    DbusmenuMenuitem* item = build_menu_item(entry);
    dbusmenu_menuitem_child_append(root, item);
    g_object_unref(item);
  }
  return root;
}

// Call it on the thread that runs the default main context: GDBus delivers calls and watch events
// to the context of the thread that registered them. An early error return destroys `impl`, which
// undoes the steps done so far.
Result<std::shared_ptr<StatusNotifierTray>> StatusNotifierTray::create(
    tray::TrayItemSpec spec, StatusNotifierOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->icon = std::move(spec.icon);
  impl->icon_as_template = spec.icon_as_template;
  impl->tooltip = std::move(spec.tooltip);
  impl->on_tray_event =
      std::make_shared<std::function<void(const tray::TrayEvent&)>>(std::move(spec.on_tray_event));
  impl->on_menu_event =
      std::make_shared<std::function<void(const std::string&)>>(std::move(spec.on_menu_event));

  GError* error = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->bus) return from_gerror(error, "no session bus");

  // Asked up front so that a desktop without a panel for such items gives an error here, rather
  // than an item that nobody shows.
  GVariant* owner = g_dbus_connection_call_sync(
      impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owner) return from_gerror(error, "session bus did not answer");
  gboolean has_watcher = FALSE;
  g_variant_get(owner, "(b)", &has_watcher);
  g_variant_unref(owner);
  if (!has_watcher) return AppError::io("no StatusNotifierWatcher on the session bus");

  impl->node = g_dbus_node_info_new_for_xml(ITEM_XML, &error);
  if (!impl->node) return from_gerror(error, "bad item description");
  impl->object_id = g_dbus_connection_register_object(
      impl->bus, ITEM_PATH, impl->node->interfaces[0], &ITEM_VTABLE, impl.get(), nullptr, &error);
  if (!impl->object_id) return from_gerror(error, "cannot export the tray item");

  // The menu is in place before the item is announced, and its path is the one the Menu property
  // gives out, so a panel that follows the property finds it filled.
  impl->menu_server = dbusmenu_server_new(MENU_PATH);
  DbusmenuMenuitem* root = impl->build_menu_root(spec.menu);
  dbusmenu_server_set_root(impl->menu_server, root);
  g_object_unref(root);

  std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                     std::to_string(next_item_number.fetch_add(1));
  GVariant* reply = g_dbus_connection_call_sync(
      impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return from_gerror(error, "cannot own the tray item name");
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // With DO_NOT_QUEUE a name held by another connection gives 3 at once instead of a place in the
  // queue. bus_name is still empty then, so the destructor does not release a name that was not
  // won.
  if (result != 1 /* PRIMARY_OWNER */) return AppError::io("tray item name " + name + " is taken");
  impl->bus_name = name;

  // Registers now (the watcher is there) and again whenever a panel restarts its watcher.
  impl->watcher_watch = g_bus_watch_name_on_connection(
      impl->bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, nullptr,
      impl.get(), nullptr);

  return std::shared_ptr<StatusNotifierTray>(new StatusNotifierTray(std::move(impl)));
}

StatusNotifierTray::StatusNotifierTray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Teardown runs on the main context, where the callbacks that use the raw Impl pointer run as
// well, so it cannot cut into one of them. From another thread this blocks until the main loop
// gets to it.
StatusNotifierTray::~StatusNotifierTray() {
  (void)on_main_context<Result<void>>([this]() -> Result<void> {
    impl_.reset();
    return ok();
  });
}

const std::string& StatusNotifierTray::bus_name() const { return impl_->bus_name; }

// Capturing by reference is enough, here and in the other setters, because the call returns only
// after the job has run.
Result<void> StatusNotifierTray::set_icon(const tray::render::IconImage& icon) {
  return on_main_context<Result<void>>([&]() -> Result<void> {
    impl_->icon = icon;
    impl_->emit("NewIcon");
    return ok();
  });
}

Result<void> StatusNotifierTray::set_icon_as_template(bool is_template) {
  return on_main_context<Result<void>>([&]() -> Result<void> {
    impl_->icon_as_template = is_template;
    // The flag decides which renderer pixmap_variant() uses, so the pixels change although the
    // icon does not.
    impl_->emit("NewIcon");
    return ok();
  });
}

Result<void> StatusNotifierTray::set_tooltip(const std::string& tooltip) {
  return on_main_context<Result<void>>([&]() -> Result<void> {
    impl_->tooltip = tooltip;
    impl_->emit("NewToolTip");
    return ok();
  });
}

// Emits no item signal: the dbusmenu server tells the panel about the new layout itself. The new
// entries use the menu handler given at creation.
Result<void> StatusNotifierTray::set_menu(const tray::NativeMenu& menu) {
  return on_main_context<Result<void>>([&]() -> Result<void> {
    DbusmenuMenuitem* root = impl_->build_menu_root(menu);
    dbusmenu_server_set_root(impl_->menu_server, root);  // replaces the old menu whole
    g_object_unref(root);
    return ok();
  });
}

}  // namespace kelpa::platform
