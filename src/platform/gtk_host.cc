/*
 * Runs the window and the web view in it: serves the app's pages over its own scheme, hands page
 * calls to the bridge and sends answers and events back as scripts queued for the GUI thread. A
 * page generation, raised when a load commits and when the view is released, stops a late answer
 * from reaching another page. Calls that arrive before the state is registered wait and are
 * handled by set_app_state. A hidden window can give up its view, and showing it builds a new one;
 * a saved drawing and its picture bridge the gap until the page takes over.
 */
#include "platform/gtk_host.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "core/runtime.h"
#include "settings/autostart.h"
#include "bridge/bridge_script.h"
#include "bridge/first_view.h"
#include "bridge/page_scripts.h"
#include "bridge/permissions.h"
#include "web_assets/asset_table.h"
#include "platform/desktop_services.h"
#include "platform/gtk_compat.h"
#include "platform/startup_marks.h"
#include "platform/working_set.h"

namespace kelpa::platform {

namespace {

// How soon a release put off by a load in progress is tried again.
constexpr guint RELEASE_RETRY_MS = 250;
// Start-up's bootstrap and first scan are over by then on an ordinary home.
constexpr unsigned TRIM_AFTER_START_SECONDS = 10;
// The released view's objects and its processes' connections are gone by then.
constexpr unsigned TRIM_AFTER_RELEASE_SECONDS = 2;
constexpr std::string_view TRAY_NAVIGATE_EVENT = "trayNavigate";
constexpr std::string_view LISTEN_COMMAND = "plugin:event|listen";

// Whether a page call subscribes to tray navigation.
bool subscribes_to_navigation(const std::string& raw) {
  // A call that does not mention the event at all is turned away by this cheap search and not
  // parsed here.
  if (raw.find(TRAY_NAVIGATE_EVENT) == std::string::npos) return false;
  // With exceptions off, text that does not parse gives a discarded value; that is no object, so
  // the next test returns false.
  Json call = Json::parse(raw, nullptr, false);
  if (!call.is_object() || !call.contains("cmd") || call["cmd"] != LISTEN_COMMAND) return false;
  const auto args = call.find("args");
  // The name may also stand elsewhere in the raw text, so the event argument itself decides: the
  // listen command with "event":"trayNavigate" counts, the same command for another event does
  // not.
  return args != call.end() && args->is_object() && args->contains("event") && (*args)["event"] == TRAY_NAVIGATE_EVENT;
}

// The portfolio last drawn, kept beside WebKit's own cache of this program.
std::filesystem::path first_view_file() {
  // The folder of this file also holds the pictures: first_picture_file and the clean-up in
  // write_first_picture work from its parent path.
  return std::filesystem::path(g_get_user_cache_dir()) / std::string(app::IDENTIFIER) / "first-view.json";
}

// The text a page's script sent on a message handler; none for anything but a string.
std::optional<std::string> message_text(WebKitJavascriptResult* result) {
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  // The returned text is a fresh GLib allocation, hence the copy and the g_free.
  gchar* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Null when the file is missing or does not parse; the host then starts without a first view, and
// neither the drawing nor a picture is used.
std::shared_ptr<const bridge::FirstView> read_first_view() {
  std::ifstream in(first_view_file(), std::ios::binary);
  if (!in) return nullptr;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto view = bridge::parse_first_view(text);
  return view ? std::make_shared<const bridge::FirstView>(std::move(*view)) : nullptr;
}

// The window's picture of a drawing, named by the drawing: a picture is shown only with the
// drawing it was taken with.
constexpr std::string_view PICTURE_PREFIX = "first-view-";
constexpr std::string_view PICTURE_SUFFIX = ".png";
// The digest in the name ties the two files together: once the drawing changes, another name is
// looked for and the old picture is passed over.
std::filesystem::path first_picture_file(const bridge::FirstView& view) {
  return first_view_file().parent_path() /
         (std::string(PICTURE_PREFIX) + bridge::first_view_digest(view) + std::string(PICTURE_SUFFIX));
}

// Written as the drawing is, then every older picture goes. Takes the surface. Worker thread.
void write_first_picture(cairo_surface_t* surface, const std::filesystem::path& path) {
  // The error is not looked at here: without the folder the write below fails, and that ends the
  // function.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const auto temp = path.string() + ".tmp";
  const bool written = cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS;
  // Released before the result is looked at, so that success and failure both let go of the
  // surface.
  cairo_surface_destroy(surface);
  if (!written) {
    std::filesystem::remove(temp, ec);
    return;
  }
  // The rename swaps the finished file in as one step; a start at this moment does not meet a
  // half-written picture.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return;
  }
  // Reached only when the new picture is in place, so a failed write leaves the older ones alone.
  // The prefix test spares first-view.json, which has no dash after "view", and the suffix test
  // spares a picture still being written, whose name ends in ".png.tmp".
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path() != path && name.starts_with(PICTURE_PREFIX) && name.ends_with(PICTURE_SUFFIX)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

// The live page takes over well within this; a page that never does must not stay covered.
constexpr guint PICTURE_AT_MOST_MS = 5000;

// Written whole beside the old file and renamed over it, so that a start never reads half.
void write_first_view(const bridge::FirstView& view) {
  std::error_code ec;
  const auto path = first_view_file();
  std::filesystem::create_directories(path.parent_path(), ec);
  // Gives each write of this process a temporary file of its own, so that two workers storing
  // drawings at the same time do not mix their text: the first writes first-view.json.0.tmp, the
  // next first-view.json.1.tmp.
  static std::atomic<unsigned> writes{0};
  const auto temp = path.string() + "." + std::to_string(writes.fetch_add(1)) + ".tmp";
  {
    // The inner block closes the stream before the rename below. The flush is checked inside it
    // because a short write, on a full disk for instance, must not replace the last good file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bridge::first_view_json(view);
    if (!out.flush()) {
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

// Runs `f` on the GUI thread and waits for its value. Worker threads only: the GUI thread never
// waits for the workers while it runs the event loop.
template <class F>
auto on_gui(Host& host, bool already_on_gui, F f) -> decltype(f()) {
  // Waiting here on the GUI thread would block for good: the queued task could run only after this
  // call had returned.
  if (already_on_gui) return f();
  using R = decltype(f());
  // The task ends up in a std::function, which must be copyable; a promise is not, so it is held
  // through a shared pointer.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  host.dispatch([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
  return future.get();
}

}  // namespace

// ---- bridge and application handle --------------------------------------------------------

class GtkHost::Bridge final : public bridge::BridgeHost {
 public:
  // The host owns this object through bridge_, so a plain reference is enough.
  explicit Bridge(GtkHost& host) : host_(host) {}

  // The script is built on the calling thread and run on the GUI thread. It carries the generation
  // of the page that asked, so run_page_script drops the answer if that page has been replaced
  // meanwhile.
  void resolve(const bridge::PageRef& page, std::uint64_t call_id, const commands::CommandReply& reply) override {
#ifdef KELPA_STARTUP_MARKS
    {
      std::lock_guard lock(host_.startup_calls_mu_);
      auto it = host_.startup_calls_.find(call_id);
      KELPA_STARTUP_MARK("command-answered", it != host_.startup_calls_.end() ? it->second : "?");
    }
#endif
    host_.run_page_script(page.generation, bridge::resolve_script(call_id, reply));
  }

  // Success means queued, not delivered: the page can still go between this check and the GUI
  // thread's turn, which is why run_page_script compares the generation once more.
  Result<void> send_channel(const bridge::PageRef& page, std::uint64_t channel_id, std::uint64_t index,
                            const Json& message) override {
    KELPA_TRY(channel_open(page));
    host_.run_page_script(page.generation, bridge::channel_script(channel_id, index, message));
    return ok();
  }

  // One script for them all: the GUI thread's cost is per script, not per message.
  Result<void> send_channel_messages(const bridge::PageRef& page, std::uint64_t channel_id, std::uint64_t first_index,
                                     const std::vector<Json>& messages) override {
    KELPA_TRY(channel_open(page));
    host_.run_page_script(page.generation, bridge::channel_script(channel_id, first_index, messages));
    return ok();
  }

  // Reads two atomics and nothing else, so a worker can ask without waiting for the GUI thread.
  // The error tells a sender that its page was reloaded, released or closed with the window.
  Result<void> channel_open(const bridge::PageRef& page) override {
    if (page.generation != host_.page_generation_.load() || !host_.window_alive_.load()) {
      return AppError::io("the page that opened this channel is gone");
    }
    return ok();
  }

  // GTK's clipboard belongs to the GUI thread, so a worker hands over a copy of the text and waits
  // for the outcome.
  Result<void> write_clipboard_text(const std::string& text) override {
    return on_gui(host_, host_.on_gui_thread(), [this, text] { return host_.write_clipboard_text(text); });
  }
  Result<void> open_url(const std::string& url) override { return host_.open_url(url); }
  Result<void> reveal_item(const std::string& path) override { return host_.reveal_item(path); }
  bool main_window_visible() override {
    return on_gui(host_, host_.on_gui_thread(), [this] { return host_.main_window_visible(); });
  }
  bool main_window_focused() override {
    return on_gui(host_, host_.on_gui_thread(), [this] { return host_.main_window_focused(); });
  }
  AppError restart_process() override { return host_.restart(); }
  AppState* app_state() override { return host_.app_state(); }
  AppHandle& app_handle() override { return host_.app_handle(); }
  updater::Updater* updater() override { return host_.options_.updater; }

 private:
  GtkHost& host_;
};

class GtkHost::Handle final : public AppHandle {
 public:
  explicit Handle(GtkHost& host) : host_(host) {}
  Result<void> emit(std::string_view event, const Json& payload) override { return host_.emit(event, payload); }
  Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    return host_.emit_to(label, event, payload);
  }
  // Without a tray the hook is empty and the request does nothing.
  void request_tray_refresh() override {
    if (host_.options_.tray.request_refresh) host_.options_.tray.request_refresh(host_, *this);
  }
  bool runs_watcher() const override { return true; }

 private:
  GtkHost& host_;
};

// ---- C callbacks: captureless, noexcept, everything caught at the edge --------------------

struct GtkHost::Callbacks {
  // Runs once: the return value removes the source, and GLib then calls free_task, which deletes
  // the function. Exceptions end here because they must not unwind through GLib's C frames.
  static gboolean run_task(gpointer data) noexcept {
    try {
      (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
  }
  static void free_task(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

  // Answers a request for the app's scheme from the context's assets, or with a not-found error.
  // The request has to be finished on the failing paths too, or the page would go on waiting for
  // the resource.
  static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    try {
      const char* uri = webkit_uri_scheme_request_get_uri(request);
      KELPA_STARTUP_MARK("asset-requested", uri ? uri : "");
      std::optional<web_assets::ServedAsset> asset;
      if (uri && bridge::is_app_served(uri)) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        asset = web_assets::serve(*host->context_.assets, path ? path : "/", host->context_.csp);
        // The portfolio's own address gets the portfolio last drawn, shown before any script.
        if (asset && asset->key == "/index.html" && host->first_view_ && path &&
            host->first_view_->path == path) {
          // Uses the drawing held in memory, which first_view_message replaces: a view made again
          // after a release gets the drawing the page handed over last, not the one read from disk
          // at start.
          asset->bytes = bridge::entry_page_with_first_view(asset->bytes, *host->first_view_);
        }
      }
      if (!asset) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
      }
      gsize size = asset->bytes.size();
      // g_bytes_new copies the data, which is needed because WebKit may read the stream after this
      // function has returned and the asset is gone.
      GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      // From here each object is held by the next one, the bytes by the stream, the stream by the
      // response and the response by the request, so our own reference is dropped right after each
      // hand-over.
      g_bytes_unref(bytes);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
      g_object_unref(stream);
      webkit_uri_scheme_response_set_status(response, 200, nullptr);
      std::string type = asset->content_type;
      // "text/html" becomes "text/html; charset=utf-8", while an image type is left as it is.
      if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
      webkit_uri_scheme_response_set_content_type(response, type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      if (!asset->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      KELPA_STARTUP_MARK("asset-served", uri ? uri : "");
    } catch (...) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
    }
  }

  // Where page calls come in, on the GUI thread. The page reference is taken on arrival, so even a
  // call that has to wait for the state is answered to the generation that made it.
  static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    try {
      auto text = message_text(result);
      if (!text) return;
      std::string raw = std::move(*text);
#ifdef KELPA_STARTUP_MARKS
      if (auto call = Json::parse(raw, nullptr, false); call.is_object() && call["cmd"].is_string()) {
        std::string cmd = call["cmd"].get<std::string>();
        KELPA_STARTUP_MARK("command-called", cmd);
        std::lock_guard lock(host->startup_calls_mu_);
        if (call["id"].is_number_unsigned()) host->startup_calls_[call["id"].get<std::uint64_t>()] = cmd;
      }
#endif
      // Noted before the test for the state, so a subscription made during the bootstrap counts as
      // well. Storing the generation instead of a flag makes the note lapse by itself when the
      // next page raises the number.
      if (subscribes_to_navigation(raw)) host->navigation_listener_page_ = host->page_generation_.load();
      if (!host->state_) {
        // The bootstrap is still running: the call is answered once the state is registered.
        host->early_calls_.emplace_back(host->current_page(), std::move(raw));
        return;
      }
      bridge::handle_message(*host->bridge_, host->current_page(), raw);
    } catch (...) {
    }
  }

  // One handler takes two kinds of message: the release word, on which the picture is taken away,
  // and a drawing to be kept for the next start. Text that is neither is ignored.
  static void first_view_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    try {
      auto text = message_text(result);
      if (!text) return;
      const std::string message = std::move(*text);
      if (message == bridge::FIRST_VIEW_RELEASED) {
        host->remove_first_picture();
        return;
      }
      auto view = bridge::parse_first_view(message);
      if (!view) return;
      // Shared and constant, because a worker writes it to disk while the GUI thread serves pages
      // from it. A newer drawing replaces the pointer and leaves the old object to whoever still
      // holds it.
      auto kept = std::make_shared<const bridge::FirstView>(std::move(*view));
      host->first_view_ = kept;
      Runtime::instance().spawn([kept] { write_first_view(*kept); });
      // A picture of the window as the drawing shows it, drawn at once on the next start. Only
      // of the portfolio at its top (the drawing always shows the top). Taken also when the
      // drawing comes as the window hides: the web process still paints the hidden view, and
      // the drawing handed over then is the one the next start shows, whose picture this is.
      if (kept->at_top && host->view_ && host->window_) {
        // Only the entry address passes, the same one for which ensure_web_view puts up a picture;
        // a snapshot of another route would later cover the wrong page.
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(host->view_));
        if (uri && std::string_view(uri) == std::string(app::APP_ORIGIN) + "/") {
          // The snapshot arrives later in picture_taken, which owns and frees the path passed
          // along. The path is settled now, since first_view_ may hold another drawing by then.
          webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(host->view_), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                       WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, picture_taken,
                                       new std::filesystem::path(first_picture_file(*kept)));
        }
      }
    } catch (...) {
    }
  }

  // The unique_ptr takes the path back before anything else, so it is freed when the snapshot
  // failed as well.
  static void picture_taken(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<std::filesystem::path> path(static_cast<std::filesystem::path*>(data));
    try {
      GError* error = nullptr;
      cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
      g_clear_error(&error);
      if (!surface) return;
      // Encoding and writing the image would hold up the window, so a worker does both; the
      // surface is its to destroy from here.
      Runtime::instance().spawn([surface, file = *path] { write_first_picture(surface, file); });
    } catch (...) {
    }
  }

  static gboolean draw_picture(GtkWidget* area, cairo_t* cr, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    auto* surface = static_cast<cairo_surface_t*>(host->picture_surface_);
    if (!surface) return FALSE;
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
    // Size in the widget's units, that is the image's pixels divided by its device scale: 1280
    // pixels at scale 1 fit an area 1280 wide.
    const double width = cairo_image_surface_get_width(surface) / scale_x;
    const double height = cairo_image_surface_get_height(surface) / scale_y;
    if (static_cast<int>(width) != gtk_widget_get_allocated_width(area) ||
        static_cast<int>(height) != gtk_widget_get_allocated_height(area)) {
      // Taken in a window of another size: the drawing in the page is the first view instead.
      g_idle_add(remove_mismatched_picture, host);
      // Destroying the widget inside its own draw handler would take it away under GTK, so the
      // idle callback does that. Nothing is painted until then and the page shows through.
      return FALSE;
    }
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    KELPA_STARTUP_MARK("first-picture-drawn");
    return TRUE;
  }

  static gboolean remove_mismatched_picture(gpointer data) noexcept {
    static_cast<GtkHost*>(data)->remove_first_picture();
    return G_SOURCE_REMOVE;
  }

  static gboolean remove_picture_soon(gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    // The source ends with this function's return value. The id is cleared first so that
    // remove_first_picture does not remove the same source again.
    host->picture_timer_ = 0;
    host->remove_first_picture();
    return G_SOURCE_REMOVE;
  }

  // TRUE tells WebKit that the decision was made here; kinds not handled, such as responses,
  // return FALSE and get its default treatment.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) noexcept {
    try {
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // There is one window, so a link or script that asks for another opens nothing.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
        // The window only ever shows the app's own pages; anything else would get the bridge.
        if (uri && bridge::is_app_served(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
    } catch (...) {
    }
    return FALSE;
  }

#ifdef KELPA_STARTUP_MARKS
  static void startup_page_mark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) noexcept {
    if (auto text = message_text(result)) KELPA_STARTUP_MARK("page", *text);
  }
  static gboolean startup_window_mapped(GtkWidget*, GdkEvent*, gpointer) noexcept {
    KELPA_STARTUP_MARK("window-mapped");
    return FALSE;
  }
#endif

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    KELPA_STARTUP_MARK("load-changed", event == WEBKIT_LOAD_STARTED     ? "started"
                                       : event == WEBKIT_LOAD_COMMITTED ? "committed"
                                       : event == WEBKIT_LOAD_FINISHED  ? "finished"
                                                                        : "redirected");
    if (event == WEBKIT_LOAD_COMMITTED) {
      // Counted at the commit, when the new document takes the old one's place: answers still
      // under way carry the lower number and are dropped. Counting when a load starts would
      // already cut off the page that is still on screen.
      host->page_generation_.fetch_add(1);
      // The picture is of the portfolio; a page loaded on another route shows itself.
      const char* uri = host->view_ ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(host->view_)) : nullptr;
      if (!uri || std::string_view(uri) != std::string(app::APP_ORIGIN) + "/") host->remove_first_picture();
    }
  }

  static void window_hidden(GtkWidget*, gpointer data) noexcept { static_cast<GtkHost*>(data)->schedule_release(); }
  static void window_shown(GtkWidget*, gpointer data) noexcept { static_cast<GtkHost*>(data)->cancel_release(); }
  static gboolean release_due(gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    // This source is spent; with its id cleared, cancel_release does not try to remove it a second
    // time.
    host->release_timer_ = 0;
    try {
      // WebKit keeps its network process for good when the view goes in the middle of a load:
      // the release waits for the load to end.
      if (host->view_ && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(host->view_))) {
        // A new source is needed because the retry comes after 250 ms, not after the configured
        // seconds. Its id is stored so that showing the window can still call the release off.
        host->release_timer_ = g_timeout_add(RELEASE_RETRY_MS, release_due, host);
        return G_SOURCE_REMOVE;
      }
      host->release_web_view();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean trim_due(gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    // Cleared for the same reason as the other timers: schedule_trim removes whatever id it finds
    // here.
    host->trim_timer_ = 0;
    // Only while nothing shows: the pages dropped are those the view's work left behind.
    if (!host->view_ && host->window_ && !gtk_widget_get_visible(GTK_WIDGET(host->window_))) {
      const std::size_t kb = trim_working_set();
      KELPA_STARTUP_MARK("working-set-trimmed", std::to_string(kb));
      (void)kb;
    }
    return G_SOURCE_REMOVE;
  }

  // Runs when the window is closed, and the view is destroyed with it. With the pointers cleared,
  // scripts still queued find no view, channel_open reports the page as gone, and the host's
  // destructor skips both widgets.
  static void window_destroyed(GtkWidget*, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    host->cancel_release();
    host->window_alive_ = false;
    host->window_ = nullptr;
    host->view_ = nullptr;
    // The overlay and the picture went with the window.
    host->overlay_ = nullptr;
    // With this pointer null, remove_first_picture only stops the timer and frees the surface; it
    // must not destroy a widget that its parent has already taken down.
    host->picture_ = nullptr;
    host->remove_first_picture();
    // Closing the one window ends the program.
    gtk_main_quit();
  }

  // The driver asks for a view and gets the window's own. WebKit expects one that was created as
  // controlled by automation, which ensure_web_view sees to when automation is allowed.
  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) noexcept {
    auto* host = static_cast<GtkHost*>(data);
    return host->view_ ? WEBKIT_WEB_VIEW(host->view_) : nullptr;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app::PACKAGE_NAME).c_str());
    auto* host = static_cast<GtkHost*>(data);
    const SemVer& v = host->context_.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
  }
};

// ---- GtkHost ---------------------------------------------------------------------------------

GtkHost::GtkHost(const app::AppContext& context, GtkHostOptions options)
    : context_(context), options_(std::move(options)), gui_thread_(std::this_thread::get_id()) {
  for (const auto& arg : options_.argv) {
    if (!arg.starts_with(RELEASE_WEB_VIEW_SWITCH)) continue;
    // The whole rest of the argument must be a number from 0 to 86400: "30" is taken, while an
    // empty value, "30s" and "-1" leave the option as it was. A number too large for long is
    // clamped by strtol and fails the upper limit. With several valid switches the last one
    // counts.
    const std::string value = arg.substr(RELEASE_WEB_VIEW_SWITCH.size());
    char* end = nullptr;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    if (!value.empty() && end && *end == '\0' && seconds >= 0 && seconds <= 86400) {
      options_.release_web_view_after_seconds = static_cast<int>(seconds);
    }
  }
  bridge_ = std::make_unique<Bridge>(*this);
  handle_ = std::make_unique<Handle>(*this);
  // Read before there is a view, because the first load already needs it, both for the entry page
  // and for finding the picture.
  first_view_ = read_first_view();
}

GtkHost::~GtkHost() {
  // The timers go first, since each of them holds a pointer to this host and would otherwise fire
  // after it is gone.
  cancel_release();
  if (picture_timer_ != 0) g_source_remove(picture_timer_);
  if (picture_surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(picture_surface_));
  if (trim_timer_ != 0) g_source_remove(trim_timer_);
  if (view_) {
    // The handlers are cut off before the widget is destroyed, so that signals raised by its
    // destruction do not call into a host that is being taken apart. The window below needs this
    // too: window_destroyed would quit the main loop.
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_));
    gtk_widget_destroy(GTK_WIDGET(view_));
    view_ = nullptr;
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  // Still set after the user has closed the window, as window_destroyed clears the widgets but
  // leaves the context to this point.
  if (web_context_) {
    g_signal_handlers_disconnect_by_data(web_context_, this);
    g_object_unref(web_context_);
  }
}

// Builds the window and shows it only if the configuration asks for that. window_ and overlay_
// must be set before ensure_web_view is called: it fails without the first and puts the view into
// the second.
Result<void> GtkHost::create_main_window() {
  const auto& w = context_.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(w.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "destroy", G_CALLBACK(Callbacks::window_destroyed), this);
  g_signal_connect(window, "hide", G_CALLBACK(Callbacks::window_hidden), this);
  g_signal_connect(window, "show", G_CALLBACK(Callbacks::window_shown), this);
#ifdef KELPA_STARTUP_MARKS
  g_signal_connect(window, "map-event", G_CALLBACK(Callbacks::startup_window_mapped), this);
#endif
  // The view lies under an overlay, where the first view's picture is drawn until the page
  // has taken over.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(overlay);
  overlay_ = overlay;
  window_ = window;
  window_alive_ = true;
  // The load starts the web process; the icon is drawn while it comes up.
  if (options_.web_view_at_start) {
    // On failure the window is left for the destructor, which finds it in window_.
    if (auto made = ensure_web_view(); !made) return made;
  } else {
    // Once start-up has settled, a program waiting in the tray gives back what it does not use.
    schedule_trim(TRIM_AFTER_START_SECONDS);
  }
  const auto& icon = app::default_window_icon_rgba();
  // The pixbuf points into these bytes without copying them, so they must stay in place as long as
  // GTK keeps the icon. Rows are four bytes a pixel with no padding: an icon 32 pixels wide would
  // have a stride of 128.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::ICON_SIZE,
                                               app::ICON_SIZE, app::ICON_SIZE * 4, nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  if (w.visible_at_creation) (void)show_main_window_impl();
  return ok();
}

// Makes the view unless there is one. Showing or focusing the window comes through here as well,
// which is how a released view returns. The members are set only after the steps that can fail, so
// a failed call leaves nothing behind and can be repeated.
Result<void> GtkHost::ensure_web_view() {
  if (view_) return ok();
  if (!window_) return AppError::io("the main window does not exist");
  const std::string scheme(app::APP_SCHEME);
  // The host holds this reference until release_web_view or the destructor gives it up. Schemes
  // are registered per context, so each new context needs the registration again.
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), Callbacks::serve_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // WebKit knows nothing about a custom scheme: without these two settings its pages would not
  // count as a secure origin, and cross-origin requests to it would be refused.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options_.allow_automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Confines the injected scripts to addresses under the app's origin. The list is closed by a
  // null, as the C interface expects.
  const std::string allow = std::string(app::APP_ORIGIN) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  // The WebKit API does not say which frame posted a message, so the handler lives in a world
  // of its own whose only script runs in the top frame: no frame's page code can reach it.
  const std::string world(bridge::BRIDGE_WORLD);
  const std::string relay(bridge::relay_script());
  WebKitUserScript* relay_script =
      webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr);
  webkit_user_content_manager_add_script(content, relay_script);
  webkit_user_script_unref(relay_script);
  // Unlike the relay, this script runs in the page's ordinary world, where the page's code can
  // reach it. Injection at document start puts it in place before the page's own scripts.
  const std::string script(bridge::bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string handler(bridge::MESSAGE_HANDLER);
  // The signal's detail is the handler's name, so each handler reaches its own callback.
  // Connecting comes before registering so that no message can arrive with nobody listening.
  g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(Callbacks::script_message), this);
  const std::string first_view(bridge::FIRST_VIEW_HANDLER);
  g_signal_connect(content, ("script-message-received::" + first_view).c_str(),
                   G_CALLBACK(Callbacks::first_view_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler.c_str(),
                                                                            world.c_str()) ||
      !webkit_user_content_manager_register_script_message_handler_in_world(content, first_view.c_str(),
                                                                            world.c_str())) {
    // Neither object is in a member yet, so the destructor would not find them; this path has to
    // release both itself.
    g_signal_handlers_disconnect_by_data(content, this);
    g_object_unref(content);
    g_signal_handlers_disconnect_by_data(ctx, this);
    g_object_unref(ctx);
    return AppError::io("cannot register the page bridge");
  }
#ifdef KELPA_STARTUP_MARKS
  WebKitUserScript* mark_script = webkit_user_script_new(STARTUP_MARK_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, mark_script);
  webkit_user_script_unref(mark_script);
  g_signal_connect(content, (std::string("script-message-received::") + STARTUP_MARK_HANDLER).c_str(),
                   G_CALLBACK(Callbacks::startup_page_mark), this);
  webkit_user_content_manager_register_script_message_handler(content, STARTUP_MARK_HANDLER);
#endif

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                            content, "is-controlled-by-automation",
                                            options_.allow_automation ? TRUE : FALSE, nullptr));
  // The view keeps its own reference to the manager. Our reference to the context is not dropped,
  // because web_context_ takes it over below.
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(Callbacks::decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  gtk_container_add(GTK_CONTAINER(overlay_), view);
  gtk_widget_show(view);
  web_context_ = ctx;
  view_ = view;
  KELPA_STARTUP_MARK("web-view-created");
  // The page the user left, else the entry page; the page reads every state afresh as it loads.
  const std::string url = resume_uri_.empty() ? std::string(app::APP_ORIGIN) + "/" : resume_uri_;
  // Put up before the load begins, so that the picture covers the time in which the web process
  // starts. A view that resumes on another route gets none.
  if (url == std::string(app::APP_ORIGIN) + "/") show_first_picture();
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  return ok();
}

// Does nothing when a picture is already up, when no drawing is known or when there is no window
// to put it in.
void GtkHost::show_first_picture() {
  if (picture_ || !first_view_ || !overlay_) return;
  const auto path = first_picture_file(*first_view_);
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // cairo reports a missing or unreadable file through a surface in an error state, not through
  // null, so the status has to be asked. Having no picture is ordinary: the page then loads
  // uncovered.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  picture_surface_ = surface;
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(Callbacks::draw_picture), this);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), area);
  // Clicks and keys reach the page beneath, as they reach its own inert first view.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), area, TRUE);
  gtk_widget_show(area);
  picture_ = area;
  // The last resort, after 5 seconds; when the page's message or another event removes the picture
  // earlier, remove_first_picture cancels this timer.
  picture_timer_ = g_timeout_add(PICTURE_AT_MOST_MS, Callbacks::remove_picture_soon, this);
}

// Can be called repeatedly: each part is checked and then cleared, so a second call finds nothing
// to do.
void GtkHost::remove_first_picture() {
  if (picture_timer_ != 0) g_source_remove(picture_timer_);
  picture_timer_ = 0;
  if (picture_) {
    auto* area = static_cast<GtkWidget*>(picture_);
    // Cleared before the widget is destroyed, so that whatever the destruction sets off sees no
    // picture. The surface goes last, once the draw handler that reads it is disconnected.
    picture_ = nullptr;
    g_signal_handlers_disconnect_by_data(area, this);
    gtk_widget_destroy(area);
  }
  if (picture_surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(picture_surface_));
  picture_surface_ = nullptr;
}

void GtkHost::release_web_view() {
  // The visibility is checked again here, because taking the view from a window on screen would
  // leave it blank.
  if (!view_ || (window_ && gtk_widget_get_visible(GTK_WIDGET(window_)))) return;
  remove_first_picture();
  auto* view = static_cast<GtkWidget*>(view_);
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  // Copied while the view still exists, since the text belongs to it; ensure_web_view loads this
  // address when the window is shown again. An address the app does not serve leaves the earlier
  // one in place.
  if (uri && bridge::is_app_served(uri)) resume_uri_ = uri;
  // The page's channels and pending answers end with it: nothing is sent to a page that is gone.
  page_generation_.fetch_add(1);
  // Cleared before the widget is destroyed, so that code reached from the destruction, and scripts
  // queued earlier, find no view.
  view_ = nullptr;
  g_signal_handlers_disconnect_by_data(view, this);
  gtk_widget_destroy(view);
  auto* ctx = static_cast<WebKitWebContext*>(web_context_);
  web_context_ = nullptr;
  g_signal_handlers_disconnect_by_data(ctx, this);
  // Given up after the view that was using it; the next ensure_web_view starts with a new context.
  g_object_unref(ctx);
  KELPA_STARTUP_MARK("web-view-released");
  schedule_trim(TRIM_AFTER_RELEASE_SECONDS);
}

void GtkHost::schedule_trim(unsigned seconds) {
  // At most one trim is pending, and a new request replaces the old: a view released 6 seconds
  // after a hidden start moves the trim from second 10 to second 8.
  if (trim_timer_ != 0) g_source_remove(trim_timer_);
  trim_timer_ = g_timeout_add_seconds(seconds, Callbacks::trim_due, this);
}

// The countdown starts afresh each time the window hides. A negative delay switches releasing off,
// while 0 releases as soon as the main loop gets to it.
void GtkHost::schedule_release() {
  cancel_release();
  if (options_.release_web_view_after_seconds < 0 || !view_) return;
  release_timer_ = g_timeout_add_seconds(static_cast<guint>(options_.release_web_view_after_seconds),
                                         Callbacks::release_due, this);
}

void GtkHost::cancel_release() {
  // Zero stands for no timer, as GLib's source ids are above zero. Removing an id that has already
  // ended would draw a warning from GLib, which is why the callbacks clear theirs.
  if (release_timer_ != 0) g_source_remove(release_timer_);
  release_timer_ = 0;
}

// Loads the payload's route if the current page has not subscribed to tray navigation. False tells
// the caller to send the event as a script instead, because the page listens, there is no view or
// the route cannot be used.
bool GtkHost::navigate_unlistening_page(const Json& payload) {
  if (!view_ || navigation_listener_page_ == page_generation_.load()) return false;
  if (!payload.is_object() || !payload.contains("route") || !payload["route"].is_string()) return false;
  const std::string route = payload["route"].get<std::string>();
  const std::string url = std::string(app::APP_ORIGIN) + route;
  // The leading slash matters because the route is appended directly to the origin: text without
  // it would lengthen the host name instead of forming a path.
  if (route.empty() || route.front() != '/' || !bridge::is_app_served(url)) return false;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
  return true;
}

void GtkHost::set_app_state(std::shared_ptr<AppState> state) {
  state_ = std::move(state);
  // app_state_impl answers from this atomic pointer and so does not touch the shared_ptr. state_
  // is set first and keeps the object alive.
  state_ptr_ = state_.get();
  // Calls the page made during the bootstrap, in the order it made them.
  auto early = std::move(early_calls_);
  // The queue is emptied before the replay. state_ is set by now, so a call that comes in
  // meanwhile is handled directly and does not change the list being walked.
  early_calls_.clear();
  for (auto& [page, raw] : early) bridge::handle_message(*bridge_, page, raw);
}

AppHandle& GtkHost::app_handle() { return *handle_; }

int GtkHost::run_event_loop() {
  // A window closed during the bootstrap is gone before the loop begins, and no later close would
  // end a loop started now.
  if (window_alive_) gtk_main();
  return exit_code_.load();
}

bridge::PageRef GtkHost::current_page() const {
  bridge::PageRef page;
  page.window_label = std::string(context_.window.label);
  // Without a view the address stays empty, but the label and generation are still filled in.
  if (view_) {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    page.url = uri ? uri : "";
  }
  page.generation = page_generation_.load();
  return page;
}

void GtkHost::dispatch_impl(std::function<void()> task) {
  // GLib passes on only a pointer, so the function moves to the heap. free_task deletes it when
  // the source goes, even if the task has not run.
  auto* heap = new std::function<void()>(std::move(task));
  // Default priority, not the lower one usual for idle sources, keeps page answers from waiting
  // behind redraws. Tasks of equal priority run in the order they were queued, on which the order
  // of channel messages rests.
  g_idle_add_full(G_PRIORITY_DEFAULT, Callbacks::run_task, heap, Callbacks::free_task);
}

// The one way scripts reach the page. The conditions are tested when the task runs, not when it is
// queued, because the view can be released or the page replaced in between.
void GtkHost::run_page_script(std::uint64_t generation, std::string script) {
  dispatch([this, generation, script = std::move(script)] {
    if (!view_) return;
    // Generation 0 means whichever page is shown, as events use it; any other number must match.
    // An answer for generation 3 is dropped once the count stands at 4.
    if (generation != 0 && generation != page_generation_.load()) return;
    // Scripts carry the app's data, so they run only in a page whose address the app serves.
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    if (!uri || !bridge::is_app_served(uri)) return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

Result<void> GtkHost::show_main_window_impl() {
  if (!window_) return AppError::io("the main window does not exist");
  // A released view is made again before the window appears. If that fails, the window stays
  // hidden and the caller gets the error.
  KELPA_TRY(ensure_web_view());
  gtk_widget_show(GTK_WIDGET(window_));
  return ok();
}

Result<void> GtkHost::hide_main_window_impl() {
  if (!window_) return AppError::io("the main window does not exist");
  // Hiding raises the "hide" signal, and window_hidden then starts the countdown to the view's
  // release.
  gtk_widget_hide(GTK_WIDGET(window_));
  return ok();
}

Result<void> GtkHost::focus_main_window_impl() {
  if (!window_) return AppError::io("the main window does not exist");
  // Presenting also shows a hidden window, so the view has to be there first, as in
  // show_main_window_impl.
  KELPA_TRY(ensure_web_view());
  gtk_window_present(GTK_WINDOW(window_));
  return ok();
}

Result<void> GtkHost::unminimize_main_window_impl() {
  if (!window_) return AppError::io("the main window does not exist");
  gtk_window_deiconify(GTK_WINDOW(window_));
  return ok();
}

bool GtkHost::main_window_visible_impl() { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkHost::main_window_focused_impl() { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }

// Answers from the atomic flag, without touching GTK.
bool GtkHost::has_main_window_impl() { return window_alive_.load(); }

Result<void> GtkHost::write_clipboard_text_impl(const std::string& text) { return platform::write_clipboard_text(text); }

Result<void> GtkHost::open_url_impl(const std::string& url) { return platform::open_url(url); }

Result<void> GtkHost::reveal_item_impl(const std::string& path) { return platform::reveal_item(path); }

Result<void> GtkHost::emit_impl(std::string_view event, const Json& payload) {
  return emit_to_impl(context_.window.label, event, payload);
}

Result<void> GtkHost::emit_to_impl(std::string_view label, std::string_view event, const Json& payload) {
  // One window exists; events for other labels reach nobody, which is not an error.
  if (label != context_.window.label || !window_alive_) return ok();
  if (event == TRAY_NAVIGATE_EVENT) {
    // A page made again for this show has not subscribed yet: it is sent to the route instead.
    dispatch([this, payload, script = bridge::event_script(event, payload)]() mutable {
      // Decided when the task runs on the GUI thread, where the view and the listener's generation
      // are kept. If the page was not sent to the route, the event goes out as an ordinary script.
      if (!navigate_unlistening_page(payload)) run_page_script(0, std::move(script));
    });
    return ok();
  }
  run_page_script(0, bridge::event_script(event, payload));
  return ok();
}

void GtkHost::quit_impl(int code) {
  // Stored before the loop is told to end, because run_event_loop reads it as soon as gtk_main
  // returns. The quit itself is queued, so a worker may ask for it and tasks queued earlier run
  // first.
  exit_code_ = code;
  dispatch([] { gtk_main_quit(); });
}

// Returns only on failure: a successful execve puts the new program into this same process, and no
// destructor runs.
AppError GtkHost::restart_impl() {
  std::vector<std::string> args;
  for (const auto& a : options_.argv) {
    // A restart is asked for from the open window; coming back hidden would look like a crash.
    if (a != settings::autostart::AUTOSTART_ARG) args.push_back(a);
  }
  // The new program still needs a name as its first argument when no others were kept.
  if (args.empty()) args.emplace_back(app::PACKAGE_NAME);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change from here on. execve finds
  // the end of the list by the closing null.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // execve discards this process's memory, and output still buffered would be lost with it.
  std::fflush(nullptr);
  const std::string exe = options_.exe_path.empty() ? "/proc/self/exe" : options_.exe_path;
  // The new program sets up its own rendering from the environment it finds, as this one did.
  gchar** env = rendering_environment().new_user_environment();
  execve(exe.c_str(), argv.data(), env);
  // Saved at once, since freeing the environment could overwrite errno.
  const int error = errno;
  g_strfreev(env);
  return AppError::from_errno(error);
}

AppState* GtkHost::app_state_impl() { return state_ptr_.load(); }

}  // namespace kelpa::platform
