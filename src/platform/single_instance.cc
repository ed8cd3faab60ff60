#include "platform/single_instance.h"

#include <gio/gio.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelpa::platform {

struct SingleInstance::State {
  GApplication* app = nullptr;
  std::function<void()> handler;
};

namespace {

// How long a second start waits for the running one to answer.
constexpr int ACTIVATE_TIMEOUT_MS = 10'000;

void activated(GApplication*, gpointer data) noexcept {
  auto* state = static_cast<SingleInstance::State*>(data);
  try {
    if (state->handler) state->handler();
  } catch (...) {
    // A window that cannot be brought forward leaves the running program as it was.
  }
}

}  // namespace

std::string application_id(std::string_view identifier, std::string_view app_data_dir) {
  // FNV-1a: the same folder gives the same id in every build, so an updated program finds the
  // one still running.
  std::uint64_t h = 14695981039346656037ULL;
  for (char c : app_data_dir) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
  // An id element may not begin with a digit.
  return std::string(identifier) + ".d" + hex;
}

SingleInstance::SingleInstance(const std::string& id) : state_(std::make_unique<State>()) {
  if (!g_application_id_is_valid(id.c_str())) {
    std::fprintf(stderr, "single-instance check skipped: invalid application id %s\n", id.c_str());
    return;
  }
  state_->app = g_application_new(id.c_str(), static_cast<GApplicationFlags>(0));
  g_signal_connect(state_->app, "activate", G_CALLBACK(activated), state_.get());
  GError* error = nullptr;
  if (!g_application_register(state_->app, nullptr, &error)) {
    std::fprintf(stderr, "single-instance check skipped: %s\n", error ? error->message : "registration failed");
    g_clear_error(&error);
    return;
  }
  remote_ = g_application_get_is_remote(state_->app) != FALSE;
}

SingleInstance::~SingleInstance() {
  if (state_->app) {
    g_signal_handlers_disconnect_by_data(state_->app, state_.get());
    g_object_unref(state_->app);
  }
}

bool SingleInstance::activate_the_other() {
  if (!remote_ || !state_->app) return false;
  // Asked and answered here, not through GLib's own fire-and-forget call: a start that has
  // just quit may still hold the name for a moment, and then nothing was brought forward.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const char* id = g_application_get_application_id(state_->app);
  std::string path = "/";
  for (const char* c = id; *c; ++c) path += *c == '.' ? '/' : *c == '-' ? '_' : *c;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, id, path.c_str(), "org.freedesktop.Application", "Activate", g_variant_new("(a{sv})", nullptr),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, ACTIVATE_TIMEOUT_MS, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::fprintf(stderr, "the running KELPA Dashboard did not answer: %s\n", error ? error->message : "no reply");
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void SingleInstance::on_activate(std::function<void()> handler) { state_->handler = std::move(handler); }

}  // namespace kelpa::platform
