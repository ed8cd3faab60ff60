/* Plays the panel for bench/tray_bench.sh: owns org.kde.StatusNotifierWatcher on the session
 * bus and prints the bus name of every item that registers, one a line, so that the script can
 * click the item (Activate) with gdbus as a panel would. It runs until it is killed. */
#include <gio/gio.h>
#include <stdio.h>

static const char XML[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

static void on_call(GDBusConnection* conn, const gchar* sender, const gchar* path, const gchar* iface,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  (void)conn;
  (void)path;
  (void)iface;
  (void)data;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = NULL;
    g_variant_get(params, "(&s)", &service);
    /* An item may register with its object path only; its bus name is then the sender. */
    printf("%s\n", service && service[0] != '/' ? service : sender);
    fflush(stdout);
  }
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_get(GDBusConnection* conn, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* name, GError** error, gpointer data) {
  (void)conn;
  (void)sender;
  (void)path;
  (void)iface;
  (void)error;
  (void)data;
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(NULL, 0);
}

int main(void) {
  GError* error = NULL;
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!conn) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(XML, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  g_dbus_connection_register_object(conn, "/StatusNotifierWatcher", node->interfaces[0], &vtable, NULL, NULL, NULL);
  g_dbus_node_info_unref(node);
  GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), NULL,
                                            G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  if (!r) {
    fprintf(stderr, "cannot own the watcher name: %s\n", error->message);
    return 2;
  }
  g_variant_unref(r);
  fprintf(stderr, "watcher ready\n");
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
