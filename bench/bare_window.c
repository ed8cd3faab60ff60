/* The floor for bench/startup_bench.sh: what any program pays on this machine to show one
 * WebKitGTK view. A GTK 3 window, one WebKitGTK 4.1 view, one small page served from a custom
 * URI scheme, in the rendering environment the dashboard sets for itself (src/platform/
 * gtk_compat.cc). It writes the same "startup-mark SECONDS.MICROS NAME [DETAIL]" lines on
 * standard error as kelpa-dashboard-marks (src/platform/startup_marks.h), with the page's
 * marks taken the same way, so that one script times both. It runs until it is killed. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static void mark(const char* name, const char* detail) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  fprintf(stderr, "startup-mark %lld.%06ld %s %s\n", (long long)ts.tv_sec, ts.tv_nsec / 1000, name, detail);
  fflush(stderr);
}

/* The dashboard's mark script without its project-card watch: the page is there at once. */
static const char MARK_SCRIPT[] =
    "(function () {"
    "  var post = function (m) { try { window.webkit.messageHandlers.kelpaStartup.postMessage(m); } catch (e) {} };"
    "  post('script-start');"
    "  try {"
    "    new PerformanceObserver(function (list) { list.getEntries().forEach(function (e) { post(e.name); }); })"
    "      .observe({ type: 'paint', buffered: true });"
    "  } catch (e) {}"
    "  document.addEventListener('DOMContentLoaded', function () {"
    "    post('dom-content-loaded');"
    "    if (document.querySelector('#root *')) {"
    "      post('page-in-dom');"
    "      requestAnimationFrame(function () { requestAnimationFrame(function () { post('page-painted'); }); });"
    "    }"
    "  });"
    "  window.addEventListener('load', function () { post('window-load'); });"
    "})();";

static const char PAGE[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare window</title></head>"
    "<body><div id=\"root\"><h1>Bare window</h1><p>One page from a custom URI scheme.</p></div></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(PAGE, (gssize)strlen(PAGE), NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)strlen(PAGE));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

static void page_mark(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager;
  (void)data;
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  mark("page", text);
  g_free(text);
}

static gboolean mapped(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  (void)data;
  mark("window-mapped", "");
  return FALSE;
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) mark("load-changed", "committed");
}

/* As the dashboard does: without a GPU render node, WebKit's shared-memory renderer and no GL. */
static void apply_rendering_environment(void) {
  GDir* dri = g_dir_open("/dev/dri", 0, NULL);
  gboolean render_node = FALSE;
  if (dri) {
    const gchar* name;
    while ((name = g_dir_read_name(dri))) render_node |= g_str_has_prefix(name, "renderD");
    g_dir_close(dri);
  }
  if (render_node || g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
}

int main(int argc, char** argv) {
  mark("main", "");
  g_set_prgname("kelpa-bare-window");
  apply_rendering_environment();
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  mark("gtk-init", "");

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(MARK_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::kelpaStartup", G_CALLBACK(page_mark), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "kelpaStartup");

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);  /* the dashboard's window */
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  mark("window-created", "");
  gtk_main();
  return 0;
}
