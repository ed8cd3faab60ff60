#include "platform/gtk_compat.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace kelpa::platform {

namespace {

struct Override {
  const char* name;
  const char* value;
};

constexpr Override OVERRIDES[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"GDK_GL", "disable"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
};

constexpr const char* FONTCONFIG_FILE_VAR = "FONTCONFIG_FILE";

// The script engine reads its options from these variables when it starts in each process.
constexpr Override SCRIPT_ENGINE_OVERRIDES[] = {
    {"JSC_useDFGJIT", "0"},  // the optimising compiler, and the faster one built on it
    {"JSC_useConcurrentJIT", "0"},
    {"JSC_numberOfGCMarkers", "1"},
    {"JSC_useWasm", "0"},
};

// The system font names of other desktops that the page's root font stack puts before its
// generic sans-serif (web/src/styles/base.css).
constexpr const char* FOREIGN_SYSTEM_FAMILIES[] = {"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Inter"};

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

std::string string_at(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

struct Resolved {
  std::string configured;  // the family the configuration puts first
  std::string matched;     // the family of the font fontconfig picks
};

Resolved resolve(const char* family) {
  Pattern pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family))) return {};
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return {};
  return {string_at(pattern.get(), FC_FAMILY), string_at(match.get(), FC_FAMILY)};
}

bool same_family(const std::string& a, const std::string& b) {
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string xml_text(std::string_view text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

}  // namespace

std::string font_alias_config(std::string_view included_config, std::string_view family,
                              const std::vector<std::string>& aliases) {
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <include ignore_missing=\"yes\">" +
      xml_text(included_config) + "</include>\n";
  const std::string target = xml_text(family);
  for (const auto& alias : aliases) {
    out += "  <alias binding=\"same\">\n    <family>" + xml_text(alias) + "</family>\n    <prefer><family>" +
           target + "</family></prefer>\n  </alias>\n";
  }
  out += "</fontconfig>\n";
  return out;
}

bool has_gpu_render_node() {
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (!dri) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dri)) {
    if (g_str_has_prefix(name, "renderD")) found = true;
  }
  g_dir_close(dri);
  return found;
}

// Without a GPU render node (a virtual machine, a remote or virtual display) WebKitGTK's
// DMA-BUF renderer paints nothing on an X server; its shared-memory path works everywhere.
// OpenGL there is Mesa's software rasteriser, and this process would still bring it up twice
// without ever drawing with it: GDK opens GLX on the display only to rate the visuals for GL,
// and WebKit starts EGL only to look for the render node it hands to the web process. Each
// loads LLVM, about 50 MB resident and a good part of start-up. Telling GDK not to use GL and
// WebKit which device to use (none it can open as one) skips both. A rendering choice the user
// made in the environment is left alone.
void RenderingEnvironment::apply(bool gpu_render_node) {
  if (gpu_render_node || g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  for (const auto& o : OVERRIDES) set_unless_chosen(o.name, o.value);
}

// The page's script runs in short bursts between frames, which the engine's interpreter and its
// first, quick compiler carry. Its optimising compilers pay off only on code that runs long:
// on a home of 10,000 projects, re-reading the whole portfolio takes about 0.1 s more without
// them; on one of 3,000, nothing measurable. Enabled, they cost the web process about 7 MB
// whether or not they compile anything (a hundredfold higher threshold for them saves nothing):
// their own code, the profiling they have the rest of the engine keep, their threads. Compiling
// on the page's own thread and marking with one thread keep further threads' stacks and buffers
// out; the page has no WebAssembly.
void RenderingEnvironment::lighten_script_engine() {
  for (const auto& o : SCRIPT_ENGINE_OVERRIDES) set_unless_chosen(o.name, o.value);
}

void RenderingEnvironment::set_unless_chosen(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, FALSE);
  replaced_.push_back({name, std::nullopt});
}

// WebKit takes a font for a family of the page's stack only when fontconfig's match carries
// that family's name (or one the configuration binds strongly to it), and asks again for
// every family, size and weight. A family that is not installed costs a full match each
// time before the next one is tried, and the page names four of them before sans-serif:
// most of the web process's first style and layout went to those misses. Aliased in the
// configuration to the font sans-serif gives, the first family hits, with the glyphs the
// page got anyway when it fell through to sans-serif. Only WebKit's child processes read the
// variable: fontconfig in this process is initialised by the lookups below, before it is
// set. A name that resolves here already (installed, or given a font by the user's own
// configuration) is left alone.
void RenderingEnvironment::alias_foreign_system_fonts(const std::string& dir) {
  const std::string path = dir + "/fonts.conf";
  const gchar* inherited = g_getenv(FONTCONFIG_FILE_VAR);
  // Our own file, handed down by whatever started this process: it names itself as the
  // configuration to include, which would leave fontconfig without any font.
  if (inherited && path == inherited) g_unsetenv(FONTCONFIG_FILE_VAR);
  const std::optional<std::string> user_value =
      g_getenv(FONTCONFIG_FILE_VAR) ? std::optional<std::string>(g_getenv(FONTCONFIG_FILE_VAR)) : std::nullopt;

  FcChar8* config_file = FcConfigGetFilename(nullptr, nullptr);
  if (!config_file) return;
  const std::string included = reinterpret_cast<const char*>(config_file);
  FcStrFree(config_file);
  const std::string sans_serif = resolve("sans-serif").matched;
  if (sans_serif.empty()) return;
  std::vector<std::string> aliases;
  for (const char* family : FOREIGN_SYSTEM_FAMILIES) {
    const Resolved resolved = resolve(family);
    if (resolved.matched.empty() || same_family(resolved.matched, family) ||
        same_family(resolved.matched, resolved.configured)) {
      continue;
    }
    aliases.emplace_back(family);
  }
  if (aliases.empty()) return;

  const std::string text = font_alias_config(included, sans_serif, aliases);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return;
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr)) return;
  g_setenv(FONTCONFIG_FILE_VAR, path.c_str(), TRUE);
  replaced_.push_back({FONTCONFIG_FILE_VAR, user_value});
}

GAppLaunchContext* RenderingEnvironment::new_user_launch_context() const {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& r : replaced_) {
    if (r.user_value) {
      g_app_launch_context_setenv(context, r.name, r.user_value->c_str());
    } else {
      g_app_launch_context_unsetenv(context, r.name);
    }
  }
  return context;
}

gchar** RenderingEnvironment::new_user_environment() const {
  gchar** env = g_get_environ();
  for (const auto& r : replaced_) {
    env = r.user_value ? g_environ_setenv(env, r.name, r.user_value->c_str(), TRUE) : g_environ_unsetenv(env, r.name);
  }
  return env;
}

RenderingEnvironment& rendering_environment() {
  static RenderingEnvironment environment;
  return environment;
}

}  // namespace kelpa::platform
