#include "web_assets/asset_table.h"

#include <gtest/gtest.h>

#include "app/app_config.h"

namespace kelpa::web_assets {
const AssetTable& fixture_front_end();
}

namespace {

using kelpa::web_assets::AssetTable;
using kelpa::web_assets::EmbeddedFile;
using kelpa::web_assets::serve;

const AssetTable& fixture() { return kelpa::web_assets::fixture_front_end(); }
const std::string_view POLICY = kelpa::app::content_security_policy();

TEST(web_assets, lookup_order_and_fallbacks) {
  struct Case { std::string_view path, key; };
  const Case cases[] = {
      // the root and the entry page itself
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      // files of the build, also percent-encoded and with a trailing slash
      {"/assets/index-fixture.js", "/assets/index-fixture.js"},
      {"/assets/index%2Dfixture.css", "/assets/index-fixture.css"},
      {"/assets/index-fixture.css/", "/assets/index-fixture.css"},
      // "index" without extension finds index.html by appending ".html"
      {"/index", "/index.html"},
      // client-side routes and missing files get the entry page
      {"/settings", "/index.html"},
      {"/project/demo-1234abcd", "/index.html"},
      {"/assets/missing-chunk.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = serve(fixture(), c.path, POLICY);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
}

TEST(web_assets, content_types_and_csp_only_on_html) {
  auto page = serve(fixture(), "/", POLICY);
  auto script = serve(fixture(), "/assets/index-fixture.js", POLICY);
  auto style = serve(fixture(), "/assets/index-fixture.css", POLICY);
  ASSERT_TRUE(page && script && style);
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(style->content_type, "text/css");
  EXPECT_FALSE(page->csp.empty());
  EXPECT_TRUE(script->csp.empty());
  EXPECT_TRUE(style->csp.empty());
  EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
}

// The served policy is the configured one with the hash of every served script, computed here
// from the bytes the scheme hands out, appended to script-src.
void expect_policy_hashes_served_scripts(const AssetTable& table) {
  std::string expected_script_src = "script-src 'self'";
  for (const auto& f : table.files) {
    if (!f.key.ends_with(".js")) continue;
    auto served = serve(table, f.key, POLICY);
    ASSERT_TRUE(served);
    ASSERT_EQ(served->key, f.key);
    expected_script_src += " " + kelpa::web_assets::script_hash(served->bytes);
  }
  auto page = serve(table, "/", POLICY);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->csp,
            "default-src 'self'; img-src 'self' asset: https://asset.localhost; "
            "style-src 'self' 'unsafe-inline'; " + expected_script_src);
}

TEST(web_assets, csp_carries_exact_hashes_of_served_scripts) {
  expect_policy_hashes_served_scripts(fixture());
}

TEST(web_assets, script_hash_format) {
  // sha256("") in standard base64 with padding
  EXPECT_EQ(kelpa::web_assets::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // one changed byte changes the hash
  EXPECT_NE(kelpa::web_assets::script_hash("a"), kelpa::web_assets::script_hash("b"));
}

TEST(web_assets, policy_rewrite) {
  const std::string_view hashes[] = {"'sha256-A='", "'sha256-B='"};
  struct Case { std::string_view policy, expected; };
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"script-src 'self';  style-src 'self'  ", "script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self'"},
      {"default-src 'self'", "default-src 'self'; script-src 'sha256-A=' 'sha256-B='"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kelpa::web_assets::policy_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
  }
}

TEST(web_assets, undecodable_entry_counts_as_missing) {
  static const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x12, 0x34};
  auto page = serve(fixture(), "/", POLICY);
  ASSERT_TRUE(page);
  // A table whose script is corrupt and whose entry page is the fixture's stored stream.
  const EmbeddedFile* stored_index = nullptr;
  for (const auto& f : fixture().files) if (f.key == "/index.html") stored_index = &f;
  ASSERT_NE(stored_index, nullptr);
  const EmbeddedFile files[] = {{"/app.js", garbage, sizeof garbage}, *stored_index};
  AssetTable table{files, {}};
  auto served = serve(table, "/app.js", POLICY);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");

  // Without a decodable entry page nothing can be served.
  const EmbeddedFile broken[] = {{"/index.html", garbage, sizeof garbage}};
  EXPECT_FALSE(serve(AssetTable{broken, {}}, "/", POLICY));
  // A truncated stream is as broken as a corrupt one.
  const EmbeddedFile truncated[] = {{"/index.html", stored_index->data, stored_index->size - 1}};
  EXPECT_FALSE(serve(AssetTable{truncated, {}}, "/", POLICY));
}

}  // namespace
