// Reading one log incrementally, merging appended bytes and the per-file index task.
#include "sessions/file_indexer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sessions/logs/log_scan.h"
#include "store/project_repo.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace kelpa;
using namespace kelpa::sessions;
namespace fi = kelpa::sessions::file_indexer;

namespace {

void append(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Sizes and offsets as the index keeps them.
std::int64_t length_of(std::string_view text) { return static_cast<std::int64_t>(text.size()); }
std::int64_t size_on_disk(const fs::path& p) { return static_cast<std::int64_t>(fs::file_size(p)); }

SessionIndexState state_at(std::int64_t offset) {
  SessionIndexState s;
  s.last_parsed_byte_offset = offset;
  return s;
}

std::string user(const std::string& extra = "") {
  return R"({"type":"user","sessionId":"s1","cwd":"/w/app")" + extra + "}\n";
}

TEST(StreamSessionFile, UnterminatedLastLineIsLeftForTheNextRead) {
  kelpa::testing::TempHome home;
  const std::string first = R"({"type":"user","timestamp":1})" "\n";
  auto path = home.write("a.jsonl", first + R"({"type":"assistant","timestamp":2})");
  auto read = fi::stream_session_file(SessionSource::Claude, path, std::nullopt);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->status, (StreamFileStatus{StreamFileStatus::Kind::LivePartial, length_of(first)}));
  EXPECT_EQ(read->delta.session.message_count, 1);

  append(path, "\n");
  read = fi::stream_session_file(SessionSource::Claude, path, state_at(length_of(first)));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->status.kind, StreamFileStatus::Kind::Complete);
  EXPECT_EQ(read->status.offset, size_on_disk(path));
  EXPECT_EQ(read->delta.session.message_count, 1);
  EXPECT_EQ(read->delta.session.started_at, 2000);
}

TEST(StreamSessionFile, LineEndsAndStartOffsets) {
  kelpa::testing::TempHome home;
  const std::string crlf = "{\"type\":\"user\"}\r\n{\"type\":\"user\"}\r\n";
  struct Case {
    std::string name, content;
    std::optional<std::int64_t> stored;
    StreamFileStatus status;
    std::int64_t messages;
  } cases[] = {
      {"crlf", crlf, std::nullopt, {StreamFileStatus::Kind::Complete, length_of(crlf)}, 2},
      {"lone-cr", crlf + "\r", std::nullopt, {StreamFileStatus::Kind::Complete, length_of(crlf) + 1}, 2},
      {"cr-line", crlf + "{\"type\":\"user\"}\r", std::nullopt,
       {StreamFileStatus::Kind::LivePartial, length_of(crlf)}, 2},
      {"blank-lines", "\n\n{\"type\":\"user\"}\n\n", std::nullopt, {StreamFileStatus::Kind::Complete, 19}, 1},
      // A stored offset beyond the end means the file was replaced: read from the start.
      {"shorter", crlf, 50, {StreamFileStatus::Kind::Complete, length_of(crlf)}, 2},
      {"negative", crlf, -3, {StreamFileStatus::Kind::Complete, length_of(crlf)}, 2},
      {"at-end", crlf, length_of(crlf), {StreamFileStatus::Kind::Complete, length_of(crlf)}, 0},
      {"middle", crlf, length_of(crlf) / 2, {StreamFileStatus::Kind::Complete, length_of(crlf)}, 1},
      {"empty", "", std::nullopt, {StreamFileStatus::Kind::Complete, 0}, 0},
  };
  for (const auto& c : cases) {
    auto path = home.write(c.name + ".jsonl", c.content);
    std::optional<SessionIndexState> stored;
    if (c.stored) stored = state_at(*c.stored);
    auto read = fi::stream_session_file(SessionSource::Claude, path, stored);
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_EQ(read->status, c.status) << c.name;
    EXPECT_EQ(read->delta.session.message_count, c.messages) << c.name;
  }
}

TEST(StreamSessionFile, HugeLinesAcrossBlocks) {
  kelpa::testing::TempHome home;
  const std::string text(3 << 20, 'x');
  std::string content;
  for (int i = 0; i < 3; ++i) content += R"({"type":"user","pad":")" + text + "\"}\n";
  content += R"({"type":"assistant","message":{"model":"m1"}})" "\n";
  auto path = home.write("big.jsonl", content);
  auto read = fi::stream_session_file(SessionSource::Claude, path, std::nullopt);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->delta.session.message_count, 4);
  EXPECT_EQ(read->delta.session.model, "m1");
  EXPECT_EQ(read->status.offset, length_of(content));
}

TEST(StreamSessionFile, NamesTheSession) {
  kelpa::testing::TempHome home;
  struct Case {
    std::string file, content, id, session_id;
  } cases[] = {
      {"0c9a.jsonl", R"({"type":"user","sessionId":"abc"})" "\n", "claude:abc", "abc"},
      {"0c9a.jsonl", R"({"type":"user"})" "\n", "claude:0c9a", "0c9a"},
      {"x.y.jsonl", "", "claude:x.y", "x.y"},
      {".jsonl", "", "claude:.jsonl", ".jsonl"},
  };
  for (const auto& c : cases) {
    auto path = home.write(c.file, c.content);
    auto read = fi::stream_session_file(SessionSource::Claude, path, std::nullopt);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->delta.session.id, c.id);
    EXPECT_EQ(read->delta.session.source_session_id, c.session_id);
    EXPECT_EQ(read->delta.session.source_path, path.string());
  }
  // A file name that is not UTF-8 leaves the path as the id, each such byte written as U+FFFD
  // and its hex digits, as the path is keyed.
  auto odd = home.write("caf\xE9.jsonl", "");
  auto read = fi::stream_session_file(SessionSource::Codex, odd, std::nullopt);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->delta.session.source_session_id, std::nullopt);
  EXPECT_EQ(read->delta.session.id, "codex:" + home.path().string() + "/caf\xEF\xBF\xBD" "e9.jsonl");
  EXPECT_EQ(read->delta.session.source_path, home.path().string() + "/caf\xEF\xBF\xBD" "e9.jsonl");
}

TEST(StreamSessionFile, BadFilesFailWithIo) {
  kelpa::testing::TempHome home;
  home.mkdir("dir.jsonl");
  ::symlink((home / "missing").c_str(), (home / "dangling.jsonl").c_str());
  for (const char* name : {"dir.jsonl", "dangling.jsonl", "absent.jsonl"}) {
    auto read = fi::read_session_delta(SessionSource::Claude, home / name, std::nullopt);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error().kind(), AppError::Kind::Io) << name;
  }
}

// Anything but a regular file is refused at once: a FIFO would hold the reader until some
// writer came, a device such as /dev/zero would never end.
TEST(StreamSessionFile, OnlyRegularFilesAreRead) {
  kelpa::testing::TempHome home;
  ASSERT_EQ(::mkfifo((home / "fifo.jsonl").c_str(), 0600), 0);
  ::symlink("/dev/zero", (home / "zero.jsonl").c_str());
  ::symlink("/dev/null", (home / "null.jsonl").c_str());
  for (const char* name : {"fifo.jsonl", "zero.jsonl", "null.jsonl"}) {
    auto read = fi::read_session_delta(SessionSource::Claude, home / name, std::nullopt);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error().kind(), AppError::Kind::Io) << name;
  }
  // A link to a regular log is still read.
  auto real = home.write("real.jsonl", R"({"type":"user"})" "\n");
  ::symlink(real.c_str(), (home / "link.jsonl").c_str());
  auto read = fi::read_session_delta(SessionSource::Claude, home / "link.jsonl", std::nullopt);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->delta.session.message_count, 1);
}

// A line that reaches the bound is skipped as malformed without being held whole, and reading
// goes on after it.
TEST(StreamSessionFile, OverlongLinesAreSkipped) {
  kelpa::testing::TempHome home;
  const std::string good = R"({"type":"user","timestamp":1})" "\n";
  const std::string huge(kelpa::sessions::MAX_LOG_LINE_BYTES + 10, 'x');
  auto path = home.write("long.jsonl", good + huge + "\n" + good);
  auto read = fi::read_session_delta(SessionSource::Claude, path, std::nullopt);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->delta.session.message_count, 2);
  EXPECT_TRUE(read->delta.session.index_error.has_value());
  EXPECT_EQ(read->state.last_parsed_byte_offset, size_on_disk(path));
  EXPECT_FALSE(read->state.live_partial);

  // Still unterminated at the end of the file: skipped to the end, and its later rest is
  // skipped like any malformed line.
  path = home.write("open.jsonl", good + huge);
  read = fi::read_session_delta(SessionSource::Claude, path, std::nullopt);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->delta.session.message_count, 1);
  EXPECT_FALSE(read->state.live_partial);
  EXPECT_EQ(read->state.last_parsed_byte_offset, size_on_disk(path));
  append(path, "xxxx\n" + good);
  read = fi::read_session_delta(SessionSource::Claude, path, read->state);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->delta.session.message_count, 1);
  EXPECT_EQ(read->state.last_parsed_byte_offset, size_on_disk(path));
}

TEST(ReadSessionDelta, StateCarriesOffsetSizeAndTheLastErrorOfThisRead) {
  kelpa::testing::TempHome home;
  auto path = home.write("a.jsonl", "{bad\n" + user() + "[1,\n" + user() + "nope\n" + user() + "{\"x\":");
  auto read = fi::read_session_delta(SessionSource::Claude, path, std::nullopt);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->delta.session.message_count, 3);
  EXPECT_TRUE(read->state.live_partial);
  EXPECT_EQ(read->state.file_size, size_on_disk(path));
  EXPECT_EQ(read->state.last_parsed_byte_offset, read->state.file_size - 5);
  EXPECT_TRUE(read->state.file_mtime.has_value());
  EXPECT_EQ(read->state.last_error, read->delta.session.index_error);
  // The error is the third bad line's ("nope"), not the first one's.
  auto only_third = fi::read_session_delta(SessionSource::Claude, home.write("b.jsonl", "nope\n"), std::nullopt);
  ASSERT_TRUE(only_third.ok());
  EXPECT_EQ(read->state.last_error, only_third->state.last_error);
  auto only_first = fi::read_session_delta(SessionSource::Claude, home.write("c.jsonl", "{bad\n"), std::nullopt);
  EXPECT_NE(read->state.last_error, only_first->state.last_error);
}

TEST(MergeIncrementalSession, FieldByField) {
  IndexedSession stored;
  stored.id = "claude:s1";
  stored.source_session_id = "s1";
  stored.project_id = "p";
  stored.attribution_method = "cwd";
  stored.started_at = 1000;
  stored.ended_at = 5000;
  stored.message_count = 10;
  stored.tokens_in = 100;
  stored.model = "m1";
  stored.cwd = "/w/app";
  IndexedSession delta;
  delta.id = "claude:other";
  delta.source_session_id = "other";
  delta.source_path = "/logs/s1.jsonl";
  delta.started_at = 6000;
  delta.ended_at = 9000;
  delta.message_count = 2;
  delta.tokens_out = 7;
  delta.index_error = "bad line";
  auto m = fi::merge_incremental_session(stored, delta);
  EXPECT_EQ(m.id, "claude:s1");  // the file's stored session keeps its identity
  EXPECT_EQ(m.source_session_id, "s1");
  EXPECT_EQ(m.source_path, "/logs/s1.jsonl");
  EXPECT_EQ(m.project_id, "p");
  EXPECT_EQ(m.attribution_method, "cwd");
  EXPECT_EQ(m.started_at, 1000);
  EXPECT_EQ(m.ended_at, 9000);
  EXPECT_EQ(m.duration_ms, 8000);
  EXPECT_EQ(m.message_count, 12);
  EXPECT_EQ(m.tokens_in, 100);
  EXPECT_EQ(m.tokens_out, 7);
  EXPECT_EQ(m.model, "m1");
  EXPECT_EQ(m.cwd, "/w/app");
  EXPECT_EQ(m.index_error, "bad line");

  stored.tokens_in = std::numeric_limits<std::int64_t>::max();
  delta.tokens_in = 5;
  EXPECT_EQ(fi::merge_incremental_session(stored, delta).tokens_in, std::numeric_limits<std::int64_t>::max());
}

// A cache database with one stored project rooted at home/w/app.
class IndexSessionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kelpa::testing::fresh_pool(home_);
    root_ = home_.mkdir("w/app").string();
    store_project("app-1234abcd", root_);
  }
  // Stores a project and makes the stored projects the match targets.
  void store_project(const std::string& id, const std::string& root) {
    store::project_repo::StoredProjectSnapshot p;
    p.id = id;
    p.name = id;
    p.root_path = root;
    p.planning_path = root + "/.planning";
    p.parsed_blob = "{}";
    auto r = pool_->with_connection(
        [&](store::Connection& c) { return store::project_repo::upsert_project_snapshot(c, p, {}, 100); });
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto roots = fi::load_known_project_roots(*pool_);
    ASSERT_TRUE(roots.ok());
    roots_ = *roots;
  }
  std::string in_project(const std::string& type = "user", const std::string& extra = "") const {
    return R"({"type":")" + type + R"(","sessionId":"s1","cwd":")" + root_ + R"(/src")" + extra + "}\n";
  }
  Result<IndexedFileResult> index(const fs::path& p, SessionSource source = SessionSource::Claude) {
    return fi::index_session_file(*pool_, source, p, roots_);
  }
  std::optional<IndexedSession> stored(const std::string& id) {
    auto r = fi::load_previous_session(*pool_, id);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }
  std::optional<SessionIndexState> state(const fs::path& p) {
    auto r = fi::load_previous_index_state(*pool_, p.string());
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }
  std::int64_t count(const std::string& sql) {
    auto r = pool_->with_connection([&](store::Connection& c) -> Result<std::int64_t> {
      KELPA_ASSIGN_OR_RETURN(auto st, c.prepare(sql));
      KELPA_TRY(st.step());
      return st.column_int64(0);
    });
    return r.ok() ? *r : -1;
  }

  kelpa::testing::TempHome home_;
  std::shared_ptr<store::Pool> pool_;
  std::string root_;
  std::vector<ProjectRoot> roots_;
};

TEST_F(IndexSessionFile, FirstReadRereadAndAppend) {
  auto log = home_.write("logs/s1.jsonl", in_project("user", R"(,"timestamp":1)") +
                                              in_project("assistant", R"(,"timestamp":2)") +
                                              in_project("user", R"(,"timestamp":3)"));
  auto r = index(log);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->sessions_persisted, 1u);
  EXPECT_EQ(r->changes, (std::vector<IndexedSessionChange>{{"claude:s1", "app-1234abcd"}}));
  auto s = stored("claude:s1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message_count, 3);
  EXPECT_EQ(s->attribution_method, "cwd");

  r = index(log);  // nothing new
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sessions_persisted, 0u);
  EXPECT_TRUE(r->changes.empty());

  append(log, in_project("assistant", R"(,"timestamp":9)"));
  r = index(log);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sessions_persisted, 1u);
  s = stored("claude:s1");
  EXPECT_EQ(s->message_count, 4);
  EXPECT_EQ(s->started_at, 1000);
  EXPECT_EQ(s->ended_at, 9000);

  // Appended lines without messages keep the session and move the offset.
  append(log, R"({"type":"summary","timestamp":10})" "\n");
  r = index(log);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(stored("claude:s1")->message_count, 4);
  EXPECT_EQ(stored("claude:s1")->ended_at, 10000);
  EXPECT_EQ(state(log)->last_parsed_byte_offset, size_on_disk(log));
}

TEST_F(IndexSessionFile, AppendedRecordsNamingAnotherSessionMergeIntoTheFilesSession) {
  auto log = home_.write("logs/rollout-1.jsonl",
                         R"({"type":"session_meta","payload":{"id":"c1","cwd":")" + root_ +
                             R"("}})" "\n" R"({"type":"response_item","payload":{"usage":{"input_tokens":5}}})" "\n");
  ASSERT_TRUE(index(log, SessionSource::Codex).ok());
  ASSERT_TRUE(stored("codex:c1"));
  // Appended records name no session: on their own they would be "codex:rollout-1".
  append(log, R"({"type":"response_item","payload":{"usage":{"input_tokens":7}}})" "\n");
  auto r = index(log, SessionSource::Codex);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->changes, (std::vector<IndexedSessionChange>{{"codex:c1", "app-1234abcd"}}));
  auto s = stored("codex:c1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message_count, 2);
  EXPECT_EQ(s->tokens_in, 12);
  EXPECT_EQ(s->source_session_id, "c1");
  EXPECT_FALSE(stored("codex:rollout-1"));
}

TEST_F(IndexSessionFile, UnmatchedTruncatedAndPartialFiles) {
  // No project: only the state is stored, so the file is not read again until it grows.
  auto elsewhere = home_.write("logs/u.jsonl", R"({"type":"user","cwd":"/nowhere"})" "\n");
  auto r = index(elsewhere);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sessions_persisted, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(state(elsewhere)->last_parsed_byte_offset, size_on_disk(elsewhere));

  // Truncated below the stored offset: read from 0, the new session replaces the old one.
  auto log = home_.write("logs/s1.jsonl", in_project() + in_project() + in_project());
  ASSERT_TRUE(index(log).ok());
  EXPECT_EQ(stored("claude:s1")->message_count, 3);
  home_.write("logs/s1.jsonl", in_project());
  ASSERT_TRUE(index(log).ok());
  EXPECT_EQ(stored("claude:s1")->message_count, 1);

  // An unterminated last line alone changes nothing, and a new file whose only line is
  // unterminated is not even given a state.
  append(log, R"({"type":"user")");
  r = index(log);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->live_partial);
  EXPECT_EQ(r->sessions_persisted, 0u);
  EXPECT_FALSE(state(log)->live_partial);
  auto fresh = home_.write("logs/new.jsonl", R"({"type":"user")");
  r = index(fresh);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->live_partial);
  EXPECT_FALSE(state(fresh));
}

// The assistant often creates the planning folder during the session: the log is read (and its
// offset stored) before any project matches it.
TEST_F(IndexSessionFile, ASessionReadWhileUnmatchedKeepsItsStartOnceMatched) {
  const std::string later = home_.mkdir("w/later").string();
  auto line = [&](int t) {
    return R"({"type":"user","sessionId":"s9","cwd":")" + later + R"(","timestamp":)" + std::to_string(t) + "}\n";
  };
  auto log = home_.write("logs/s9.jsonl", line(1) + line(2) + line(3) + line(4) + line(5));
  ASSERT_TRUE(index(log).ok());
  ASSERT_EQ(state(log)->last_parsed_byte_offset, size_on_disk(log));
  EXPECT_FALSE(stored("claude:s9"));

  store_project("later-1", later);
  append(log, line(6));
  auto r = index(log);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->changes, (std::vector<IndexedSessionChange>{{"claude:s9", "later-1"}}));
  auto s = stored("claude:s9");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message_count, 6);
  EXPECT_EQ(s->started_at, 1000);
  EXPECT_EQ(s->ended_at, 6000);
  EXPECT_EQ(state(log)->last_parsed_byte_offset, size_on_disk(log));

  // From then on only appended bytes are read and merged.
  append(log, line(7));
  ASSERT_TRUE(index(log).ok());
  EXPECT_EQ(stored("claude:s9")->message_count, 7);
}

// A log that ends at its stored offset has nothing new, but only a readable regular file gets
// away with that: whatever the read would refuse still fails, and a log whose read stopped
// before an unterminated last line still reports it.
TEST_F(IndexSessionFile, EndingAtTheStoredOffsetIsNothingNewOnlyForARegularFile) {
  auto partial = home_.write("logs/s1.jsonl", in_project() + R"({"type":"user")");
  auto r = index(partial);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(state(partial)->live_partial);
  r = index(partial);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->live_partial) << "the stored state matches the file, but the read still stops early";
  EXPECT_EQ(r->sessions_persisted, 0u);

  struct Case {
    const char* name;
    void (*replace)(const fs::path&);
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    auto log = home_.write("logs/replaced.jsonl", in_project());
    ASSERT_TRUE(index(log).ok()) << c.name;
    fs::remove(log);
    c.replace(log);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0) << c.name;
    // The stored offset is made to equal what the replacement reports as its size.
    ASSERT_TRUE(pool_->with_connection([&](store::Connection& conn) {
      return conn.execute("UPDATE session_index_state SET last_parsed_byte_offset = ?1 WHERE source_path = ?2",
                          static_cast<std::int64_t>(st.st_size), log.string());
    }).ok());
    auto before = state(log);
    r = index(log);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io) << c.name;
    EXPECT_EQ(state(log), before) << c.name;
    fs::remove(log);
  }
}

// Logs whose names differ only in bytes that are not UTF-8 keep a state and a session each;
// sharing one key, one went missing and the other was stored again on every read.
// A hard link is read through the path that holds the file's session; a link that holds a
// session of its own (a twin an older build stored under "<id>:<id>") is read itself, and
// the twin goes.
TEST_F(IndexSessionFile, AHardLinkMakesNoSecondSession) {
  const fs::path log = home_.write("logs/a/s1.jsonl", in_project() + in_project());
  const fs::path link = home_.mkdir("logs/b") / "s1.jsonl";
  fs::create_hard_link(log, link);
  ASSERT_TRUE(index(log).ok());
  ASSERT_TRUE(index(link).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  append(link, in_project());
  for (const auto& p : {link, log}) ASSERT_TRUE(index(p).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(stored("claude:s1")->message_count, 3);

  ASSERT_TRUE(pool_->with_connection([&](store::Connection& c) {
                      return c.exec("INSERT INTO sessions (id, source, source_path, project_id, message_count, "
                                    "attribution_method, created_at, updated_at) VALUES ('claude:s1:s1', 'claude', '" +
                                    link.string() + "', 'app-1234abcd', 3, 'cwd', 1, 1)");
                    }).ok());
  ASSERT_TRUE(index(link).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(stored("claude:s1")->message_count, 3);
}

TEST_F(IndexSessionFile, NamesDifferingOnlyInBytesThatAreNotUtf8KeepTheirOwnRows) {
  const std::string no_session_id = R"({"type":"user","cwd":")" + root_ + R"("})" "\n";
  const fs::path fe = home_.write("logs/coll\xfe.jsonl", no_session_id);
  const fs::path ff = home_.write("logs/coll\xff.jsonl", no_session_id + no_session_id);
  for (int run = 0; run < 2; ++run) {
    for (const auto& p : {fe, ff}) {
      auto r = index(p);
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->sessions_persisted, run == 0 ? 1u : 0u) << "run " << run;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2);
  EXPECT_EQ(count("SELECT SUM(message_count) FROM sessions"), 3);
  EXPECT_TRUE(stored("claude:" + (home_ / "logs").string() + "/coll\xEF\xBF\xBD" "fe.jsonl"));
}

TEST_F(IndexSessionFile, FailuresStoreNothing) {
  auto log = home_.write("logs/s1.jsonl", in_project());
  ASSERT_TRUE(index(log).ok());
  auto before = state(log);
  fs::remove(log);
  fs::create_directory(log);  // replaced by a directory
  auto r = index(log);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(state(log), before);
  EXPECT_TRUE(stored("claude:s1"));
}

// Claude Code writes each subagent's log to its own file with the parent's session id.
TEST_F(IndexSessionFile, EveryLogFileKeepsItsOwnSessionRow) {
  auto main_log = home_.write("logs/p/s1.jsonl", in_project() + in_project());
  auto agent = home_.write("logs/p/s1/subagents/agent-a1.jsonl", in_project());
  auto beside = home_.write("logs/p/agent-b2.jsonl", in_project() + in_project() + in_project());
  // The subagent logs come first and take the plain id; the main log takes it back.
  ASSERT_TRUE(index(agent).ok());
  EXPECT_EQ(stored("claude:s1")->source_path, agent.string());
  ASSERT_TRUE(index(beside).ok());
  auto r = index(main_log);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->changes[0].id, "claude:s1");
  EXPECT_EQ(stored("claude:s1")->source_path, main_log.string());
  EXPECT_EQ(stored("claude:s1")->message_count, 2);
  EXPECT_EQ(stored("claude:s1:agent-a1")->message_count, 1);
  EXPECT_EQ(stored("claude:s1:agent-b2")->message_count, 3);
  EXPECT_EQ(stored("claude:s1:agent-a1")->source_session_id, "s1");

  // Appends go to each file's own row, and re-reads change nothing.
  append(agent, in_project());
  ASSERT_TRUE(index(agent).ok());
  for (const auto& p : {main_log, agent, beside}) ASSERT_TRUE(index(p).ok());
  EXPECT_EQ(stored("claude:s1")->message_count, 2);
  EXPECT_EQ(stored("claude:s1:agent-a1")->message_count, 2);
  EXPECT_EQ(stored("claude:s1:agent-b2")->message_count, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 3);

  // Read again from the start (as after the index states were pruned): same rows.
  ASSERT_TRUE(pool_->with_connection([](store::Connection& c) { return c.exec("DELETE FROM session_index_state"); }).ok());
  for (const auto& p : {agent, beside, main_log}) ASSERT_TRUE(index(p).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 3);
  EXPECT_EQ(count("SELECT SUM(message_count) FROM sessions"), 7);
  EXPECT_EQ(stored("claude:s1")->source_path, main_log.string());
}

// A Claude Code response streamed in blocks, a Codex usage record with its token_count: the
// figures are those of the whole log, also when it is written and indexed one line at a time,
// as the watcher meets a live session.
TEST_F(IndexSessionFile, ALogIndexedLineByLineGivesTheFiguresOfTheWholeLog) {
  auto claude_block = [&](const std::string& sid, int out) {
    return R"({"type":"assistant","sessionId":")" + sid + R"(","cwd":")" + root_ +
           R"(","requestId":"r1","message":{"id":"m1","usage":{"input_tokens":3,"cache_creation_input_tokens":40,)"
           R"("cache_read_input_tokens":500,"output_tokens":)" +
           std::to_string(out) + "}}}\n";
  };
  auto codex_lines = [&](const std::string& sid) {
    return R"({"type":"session_meta","payload":{"id":")" + sid + R"(","cwd":")" + root_ + R"("}})" "\n"
           R"({"type":"token_usage_record","payload":{"response_id":"x1","usage":{"input_tokens":70,"output_tokens":7}}})" "\n"
           R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":70,"output_tokens":7},"total_token_usage":{"input_tokens":70,"output_tokens":7}}}})" "\n"
           R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":70,"output_tokens":7},"total_token_usage":{"input_tokens":70,"output_tokens":7}}}})" "\n";
  };
  struct Case {
    SessionSource source;
    std::string folder;
    std::function<std::string(const std::string&)> log;
    std::int64_t in, out;
  } cases[] = {
      {SessionSource::Claude, "claude",
       [&](const std::string& sid) {
         return in_project("user") + claude_block(sid, 2) + claude_block(sid, 2) + claude_block(sid, 81) +
                in_project("user");
       },
       543, 81},
      {SessionSource::Codex, "codex", codex_lines, 70, 7},
  };
  for (const auto& c : cases) {
    for (const char* how : {"whole", "live"}) {
      const std::string sid = std::string(how) + "-" + c.folder;
      const std::string content = c.log(sid);
      const fs::path log = home_.write("logs/" + c.folder + "/" + sid + ".jsonl", "");
      if (std::string_view(how) == "whole") {
        append(log, content);
        ASSERT_TRUE(index(log, c.source).ok());
      } else {
        for (std::size_t begin = 0; begin < content.size();) {
          const std::size_t end = content.find('\n', begin) + 1;
          append(log, content.substr(begin, end - begin));
          ASSERT_TRUE(index(log, c.source).ok()) << sid;
          begin = end;
        }
      }
      auto s = fi::load_previous_session_of_file(*pool_, log.string());
      ASSERT_TRUE(s.ok() && *s) << sid;
      EXPECT_EQ((*s)->tokens_in, c.in) << sid;
      EXPECT_EQ((*s)->tokens_out, c.out) << sid;
    }
  }
}

// A resumed session's log repeats the earlier session's lines before its own: each response
// counts in the first log that holds it, whichever log is indexed first; with the earlier log
// gone, the copies are the resumed log's own.
TEST_F(IndexSessionFile, AResumedSessionsLogCountsOnlyItsNewResponses) {
  auto line = [&](const std::string& sid, const std::string& msg, int in, int t) {
    return R"({"type":"assistant","sessionId":")" + sid + R"(","cwd":")" + root_ + R"(","timestamp":)" +
           std::to_string(t) + R"(,"requestId":"q-)" + msg + R"(","message":{"id":")" + msg +
           R"(","usage":{"input_tokens":)" + std::to_string(in) + R"(,"output_tokens":1}}})" "\n";
  };
  const std::string earlier = line("s-old", "m1", 10, 100) + line("s-old", "m2", 20, 101);
  const std::string resumed = earlier + line("s-new", "m3", 30, 200);
  auto tokens = [&](const fs::path& p) {
    auto s = fi::load_previous_session_of_file(*pool_, p.string());
    return s.ok() && *s ? (*s)->tokens_in.value_or(0) + (*s)->tokens_out.value_or(0) : -1;
  };
  for (bool earlier_first : {true, false}) {
    // Each round in a folder of its own, and with logs of its own: the same logs in a second
    // folder would be copies of the first round's, which are the same sessions.
    const std::string dir = earlier_first ? "logs/a/" : "logs/b/";
    const std::string tag = earlier_first ? "a" : "b";
    const std::string old_lines = line("s-old" + tag, "m1", 10, 100) + line("s-old" + tag, "m2", 20, 101);
    const fs::path old_log = home_.write(dir + "s-old" + tag + ".jsonl", old_lines);
    const fs::path new_log = home_.write(dir + "s-new" + tag + ".jsonl", old_lines + line("s-new" + tag, "m3", 30, 200));
    for (const auto& p : earlier_first ? std::vector{old_log, new_log} : std::vector{new_log, old_log}) {
      ASSERT_TRUE(index(p).ok());
    }
    EXPECT_EQ(tokens(old_log), 32) << earlier_first;
    EXPECT_EQ(tokens(new_log), 31) << earlier_first;
  }
  const fs::path alone = home_.write("logs/c/s-new.jsonl", resumed);
  ASSERT_TRUE(index(alone).ok());
  EXPECT_EQ(tokens(alone), 63);
}

// A log whose bytes before the stored offset are no longer those read (rewritten at the same
// size, replaced by another file, rewritten and grown) is read again from its start, and its
// figures are those of the new content alone; a log that only grew goes on where it stopped.
TEST_F(IndexSessionFile, ALogRewrittenInPlaceIsReadAgainFromItsStart) {
  auto usage = [&](int in) {
    return R"({"type":"user","sessionId":"s1","cwd":")" + root_ + R"(","usage":{"input_tokens":)" +
           std::to_string(in) + "}}\n";
  };
  const std::string padding = in_project("user", R"(,"pad":")" + std::string(9000, 'x') + R"(")");
  struct Case {
    const char* name;
    std::string before;
    std::function<void(const fs::path&)> change;
    std::int64_t messages, tokens_in;
  } cases[] = {
      {"same size, another time", usage(11) + usage(22),
       [&](const fs::path& p) {
         const auto t = fs::last_write_time(p);
         home_.write("logs/s1.jsonl", usage(33) + usage(44));
         fs::last_write_time(p, t + std::chrono::seconds(10));
       },
       2, 77},
      // Down to the modification time: only the inode tells.
      {"replaced by another file of the same size", usage(11) + usage(22),
       [&](const fs::path& p) {
         const auto t = fs::last_write_time(p);
         fs::last_write_time(home_.write("logs/next.jsonl", usage(55) + usage(66)), t);
         fs::rename(home_ / "logs/next.jsonl", p);
       },
       2, 121},
      {"rewritten and grown", usage(11) + usage(22),
       [&](const fs::path&) { home_.write("logs/s1.jsonl", usage(12) + usage(22) + usage(5)); }, 3, 39},
      {"a long log rewritten near its start", usage(11) + padding + usage(22),
       [&](const fs::path&) { home_.write("logs/s1.jsonl", usage(12) + padding + usage(22) + usage(5)); }, 4, 39},
      {"appended", usage(11) + usage(22), [&](const fs::path& p) { append(p, usage(5)); }, 3, 38},
  };
  for (const auto& c : cases) {
    const fs::path log = home_.write("logs/s1.jsonl", c.before);
    ASSERT_TRUE(pool_->with_connection([](store::Connection& conn) { return conn.exec("DELETE FROM session_index_state"); }).ok());
    ASSERT_TRUE(index(log).ok()) << c.name;
    c.change(log);
    auto r = index(log);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->sessions_persisted, 1u) << c.name;
    auto s = stored("claude:s1");
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->message_count, c.messages) << c.name;
    EXPECT_EQ(s->tokens_in, c.tokens_in) << c.name;
    EXPECT_EQ(state(log)->last_parsed_byte_offset, size_on_disk(log)) << c.name;
    EXPECT_TRUE(index(log).ok() && state(log)->last_parsed_byte_offset == size_on_disk(log)) << c.name;
    EXPECT_EQ(stored("claude:s1")->tokens_in, c.tokens_in) << c.name << ": read again with nothing new";
  }
}

TEST_F(IndexSessionFile, NoConnectionIsAStoreError) {
  auto log = home_.write("logs/s1.jsonl", in_project());
  auto broken = store::Pool::open(home_ / "no-such-dir" / "cache.db");
  ASSERT_TRUE(broken.ok());
  auto r = fi::index_session_file(**broken, SessionSource::Claude, log, roots_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Store);
  EXPECT_FALSE(state(log));
}

// Logs read first and written later in one batch: what another writer stored meanwhile is not
// overwritten with the older read, and the log is read again from it, counting each line once.
TEST_F(IndexSessionFile, APreparedBatchRereadsALogStoredMeanwhile) {
  auto kept = home_.write("logs/s1.jsonl", in_project("user", R"(,"timestamp":1)"));
  auto raced = home_.write("logs/s2.jsonl", R"({"type":"user","sessionId":"s2","cwd":")" + root_ + "\"}\n");
  auto nothing = home_.write("logs/empty.jsonl", "");
  std::vector<fi::PreparedFile> batch;
  for (const fs::path& p : {kept, raced, nothing}) {
    auto prepared = fi::prepare_session_file(*pool_, SessionSource::Claude, p, roots_);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    batch.push_back(std::move(*prepared));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 0) << "a prepared log writes nothing";

  append(raced, R"({"type":"assistant","sessionId":"s2","cwd":")" + root_ + "\"}\n");
  ASSERT_TRUE(index(raced).ok());  // another writer, between the read and the batch's write
  append(raced, R"({"type":"user","sessionId":"s2","cwd":")" + root_ + "\"}\n");

  auto results = fi::write_prepared_files(*pool_, batch, roots_);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(results[0]->changes, (std::vector<IndexedSessionChange>{{"claude:s1", "app-1234abcd"}}));
  EXPECT_EQ(results[1]->sessions_persisted, 1u);
  EXPECT_EQ(stored("claude:s1")->message_count, 1);
  EXPECT_EQ(stored("claude:s2")->message_count, 3);
  EXPECT_EQ(state(raced)->last_parsed_byte_offset, size_on_disk(raced));
  EXPECT_EQ(results[2]->sessions_persisted, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2);
}

// A caller that took a log for unstored when another writer had stored it already: the write
// finds the state its read did not start from and reads the log again from that state.
TEST_F(IndexSessionFile, ALogPreparedAsUnstoredThatHasAStateIsReadAgainFromIt) {
  auto fresh = home_.write("logs/s1.jsonl", in_project());
  auto known = home_.write("logs/s2.jsonl", R"({"type":"user","sessionId":"s2","cwd":")" + root_ + "\"}\n");
  ASSERT_TRUE(index(known).ok());
  append(known, R"({"type":"assistant","sessionId":"s2","cwd":")" + root_ + "\"}\n");
  std::vector<fi::PreparedFile> batch;
  for (const fs::path& p : {fresh, known}) {
    auto prepared = fi::prepare_session_file(*pool_, SessionSource::Claude, p, roots_, /*unstored=*/true);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    batch.push_back(std::move(*prepared));
  }
  auto results = fi::write_prepared_files(*pool_, batch, roots_);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(stored("claude:s1")->message_count, 1);
  EXPECT_EQ(stored("claude:s2")->message_count, 2);
  EXPECT_EQ(state(known)->last_parsed_byte_offset, size_on_disk(known));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2);
}

}  // namespace
