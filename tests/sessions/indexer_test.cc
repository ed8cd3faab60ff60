// The bulk index run with its progress messages, walk and clean-ups, and the two commands.
#include "sessions/indexer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "commands/registry.h"
#include "commands/sessions.h"
#include "core/clock.h"
#include "sessions/parallel.h"
#include "store/project_repo.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;
using namespace kelpa;
using namespace kelpa::sessions;
using namespace kelpa::commands;

namespace {

// Stands in for the channel that carries progress to the dashboard. It keeps the messages it
// accepts, in order, so that a test can check their sequence and contents after the run, and it
// can be told to start refusing at a chosen message.
class RecordingChannel : public Channel {
 public:
  // `fail_at` is the zero-based place of the first message to refuse. The default of -1 can never
  // equal a message count, so such a channel accepts everything.
  explicit RecordingChannel(int fail_at = -1) : fail_at_(fail_at) {}
  Result<void> send(const Json& message) override {
    // The comparison is with the number of messages accepted so far. A refused message is not
    // stored, so the count stays where it is and later sends are refused too: with `fail_at` 2,
    // two messages are kept and nothing after them.
    if (static_cast<int>(messages.size()) == fail_at_) return AppError::io("channel closed");
    messages.push_back(message);
    return {};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m["event"].get<std::string>());
    return out;
  }
  // Gives only the "data" part of the matching messages, in order of arrival, so index 0 is the
  // first message of that name.
  std::vector<Json> of(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& m : messages) {
      if (m["event"] == name) out.push_back(m["data"]);
    }
    return out;
  }
  std::vector<Json> messages;

 private:
  int fail_at_;
};

// Gives each test its own home folder, a fresh store and one stored project rooted at work/app.
// Logs match that project because line() writes its root as their "cwd".
class IndexRun : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kelpa::testing::fresh_pool(home_);
    root_ = home_.mkdir("work/app").string();
    store_project();
  }
  // Separate from SetUp() because a test that deletes the project calls it again to bring back the
  // same id and root.
  void store_project() {
    store::project_repo::StoredProjectSnapshot p;
    p.id = "app-0000abcd";
    p.name = "app";
    p.root_path = root_;
    p.planning_path = root_ + "/.planning";
    p.parsed_blob = "{}";
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(pool_->with_connection([&](store::Connection& c) {
      return store::project_repo::upsert_project_snapshot(c, p, {}, 1);
    }).ok());
  }
  // One complete record with its closing newline, stamped with the current time. Leaving off the
  // end of such a record is how a test imitates a log that is still being written.
  std::string line(const std::string& session, const std::string& type = "user") const {
    return R"({"type":")" + type + R"(","sessionId":")" + session + R"(","cwd":")" + root_ +
           R"(","timestamp":)" + std::to_string(kelpa::unix_timestamp_ms()) + "}\n";
  }
  fs::path claude(const std::string& rel, const std::string& content) {
    return home_.write(".claude/projects/" + rel, content);
  }
  fs::path codex(const std::string& rel, const std::string& content) {
    return home_.write(".codex/sessions/" + rel, content);
  }
  // Sends each event through the same JSON conversion that the expected texts are written against.
  // The channel's result is handed back to the run, which is how a refusing channel can end it.
  Result<indexer::SessionIndexSummary> run(RecordingChannel& channel) {
    return indexer::index_session_roots(home_.path(), pool_, [&channel](const SessionIndexEvent& event) {
      return channel.send(event_json(event));
    });
  }
  // Reads the first column of the first row. A failed query gives -1, which none of the tests
  // expects, so it shows up as a wrong count.
  std::int64_t count(const std::string& sql) {
    auto r = pool_->with_connection([&](store::Connection& c) -> Result<std::int64_t> {
      KELPA_ASSIGN_OR_RETURN(auto st, c.prepare(sql));
      KELPA_TRY(st.step());
      return st.column_int64(0);
    });
    return r.ok() ? *r : -1;
  }

  // Declared before the pool, so it is destroyed after it: members go in reverse order, and the
  // fixture lets go of the pool before the folder it was made for.
  kelpa::testing::TempHome home_;
  std::shared_ptr<store::Pool> pool_;
  std::string root_;
};

// A home without session folders is no error. The run still updates the daily activity and
// finishes with zero counts, and it sends no "sourceStarted".
TEST_F(IndexRun, NeitherFolderExists) {
  RecordingChannel ch;
  auto summary = run(ch);
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  EXPECT_EQ(ch.names(), (std::vector<std::string>{"started", "app", "finished"}));
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(ch.messages[0].dump(), R"({"event":"started","data":{"root_count":0}})");
  EXPECT_EQ(ch.messages[1].dump(), R"({"event":"app","data":{"event":"daily_activity_updated"}})");
  EXPECT_EQ(ch.messages[2].dump(),
            R"({"event":"finished","data":{"files_processed":0,"sessions_persisted":0,"unmatched_count":0,"error_count":0}})");
  // The returned summary carries `root_count` as well, which the "finished" message leaves out.
  EXPECT_EQ(summary->to_json().dump(),
            R"({"root_count":0,"files_processed":0,"sessions_persisted":0,"unmatched_count":0,"error_count":0})");
}

TEST_F(IndexRun, MessagesOfBothFoldersInOrder) {
  auto a = claude("-work-app/s1.jsonl", line("s1") + line("s1", "assistant"));
  // The second record has no closing brace and no newline. It must not be counted as a message,
  // but it makes the log report `live_partial`.
  auto b = claude("-work-app/s2.jsonl", line("s2") + R"({"type":"user")");
  auto c = codex("2024/03/10/rollout-c1.jsonl",
                 R"({"type":"session_meta","payload":{"id":"c1","cwd":")" + root_ + R"("}})" "\n" +
                     R"({"type":"response_item","payload":{"usage":{"input_tokens":3}}})" "\n");
  RecordingChannel ch;
  auto summary = run(ch);
  ASSERT_TRUE(summary.ok());
  auto names = ch.names();
  // Eight messages: "started", the Claude folder with its two logs at places 1 to 3, the Codex
  // folder with its one log at 4 and 5, then "app" and "finished".
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "started");
  EXPECT_EQ(names[1], "sourceStarted");
  EXPECT_EQ(names[4], "sourceStarted");
  EXPECT_EQ(names[5], "fileIndexed");
  EXPECT_EQ(names[6], "app");
  EXPECT_EQ(names[7], "finished");
  EXPECT_EQ(ch.of("sourceStarted")[0]["source"], "claude");
  EXPECT_EQ(ch.of("sourceStarted")[0]["root_path"], (home_ / ".claude/projects").string());
  EXPECT_EQ(ch.of("sourceStarted")[1]["source"], "codex");
  // Each folder names the logs the run will report on.
  EXPECT_EQ(ch.of("sourceStarted")[0]["file_count"], 2);
  EXPECT_EQ(ch.of("sourceStarted")[1]["file_count"], 1);
  auto indexed = ch.of("fileIndexed");
  // A set, because the two Claude logs are indexed side by side and may be reported in either
  // order.
  std::set<std::string> paths;
  for (const auto& f : indexed) paths.insert(f["source_path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{a.string(), b.string(), c.string()}));
  for (const auto& f : indexed) {
    EXPECT_EQ(f["live_partial"], f["source_path"] == b.string());
    EXPECT_EQ(f["sessions_persisted"], 1);
  }
  EXPECT_EQ(summary->root_count, 2u);
  EXPECT_EQ(summary->files_processed, 3u);
  EXPECT_EQ(summary->sessions_persisted, 3u);
  // Three sessions are stored but the day counts two: the Codex records carry no timestamp that
  // would place their session on a day.
  EXPECT_EQ(count("SELECT session_count FROM daily_activity WHERE top_project_id = 'app-0000abcd'"), 2);

  // Nothing new: the same figures, nothing written.
  RecordingChannel again;
  auto second = run(again);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->sessions_persisted, 0u);
  // An unchanged log still counts as processed; only `sessions_persisted` tells whether anything
  // was written.
  EXPECT_EQ(second->files_processed, 3u);
  // Two complete records in the first log, one in the second, whose unfinished record is left out,
  // and one message from the two Codex records.
  EXPECT_EQ(count("SELECT SUM(message_count) FROM sessions"), 2 + 1 + 1);
  auto unchanged = again.of("fileIndexed");
  ASSERT_EQ(unchanged.size(), 3u);
  for (const auto& f : unchanged) {
    // The unfinished end is still there, so the log goes on being reported as partial even though
    // nothing new was read.
    EXPECT_EQ(f["live_partial"], f["source_path"] == b.string()) << f.dump();
    EXPECT_EQ(f["sessions_persisted"], 0) << f.dump();
  }

  // One log grew: it alone is read and written again, the others still report nothing new.
  std::ofstream(a, std::ios::app) << line("s1");
  RecordingChannel grown;
  auto third = run(grown);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->sessions_persisted, 1u);
  auto after_growth = grown.of("fileIndexed");
  ASSERT_EQ(after_growth.size(), 3u);
  for (const auto& f : after_growth) {
    EXPECT_EQ(f["sessions_persisted"], f["source_path"] == a.string() ? 1 : 0) << f.dump();
    EXPECT_EQ(f["live_partial"], f["source_path"] == b.string()) << f.dump();
  }
  // Only the first log's count moves, from 2 to 3. Reading that log again from the start and
  // adding to the old count would give 5 for it instead.
  EXPECT_EQ(count("SELECT SUM(message_count) FROM sessions"), 3 + 1 + 1);
}

// One log grows by a single record, one by more than twice `INLINE_READ_BYTES`, and one stays as
// it is. A single run must take in both growths completely and leave the third alone.
TEST_F(IndexRun, BulkRunReadsSmallAndLargeGrowth) {
  auto small = claude("-work-app/small.jsonl", line("small"));
  auto large = claude("-work-app/large.jsonl", line("large"));
  auto same = claude("-work-app/same.jsonl", line("same"));
  RecordingChannel first;
  ASSERT_TRUE(run(first).ok());

  std::ofstream(small, std::ios::app) << line("small");
  std::string many;
  while (static_cast<std::int64_t>(many.size()) <= 2 * parallel::INLINE_READ_BYTES) many += line("large");
  // The division is exact because the records differ only in their timestamp, and a current time
  // in milliseconds keeps the same number of digits.
  const auto appended = static_cast<std::int64_t>(many.size() / line("large").size());
  std::ofstream(large, std::ios::app) << many;

  RecordingChannel second;
  auto summary = run(second);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->files_processed, 3u);
  EXPECT_EQ(summary->sessions_persisted, 2u);
  EXPECT_EQ(summary->error_count, 0u);
  for (const auto& f : second.of("fileIndexed")) {
    EXPECT_EQ(f["sessions_persisted"], f["source_path"] == same.string() ? 0 : 1) << f.dump();
  }
  EXPECT_EQ(count("SELECT message_count FROM sessions WHERE source_path = '" + small.string() + "'"), 2);
  // The 1 is the record that was there before the growth.
  EXPECT_EQ(count("SELECT message_count FROM sessions WHERE source_path = '" + large.string() + "'"), 1 + appended);
  // The log ends with a complete record, so the stored offset must reach the end of the file and
  // leave nothing for the next run to read.
  EXPECT_EQ(count("SELECT last_parsed_byte_offset FROM session_index_state WHERE source_path = '" +
                  large.string() + "'"),
            static_cast<std::int64_t>(fs::file_size(large)));
}

// The run's look at each log's size is not fooled by a log rewritten at the same size.
TEST_F(IndexRun, BulkRunReadsALogRewrittenAtTheSameSize) {
  // The numbers passed in all have two digits, so that the rewritten log has exactly the size of
  // the first one.
  auto with_usage = [&](int in) {
    return R"({"type":"user","sessionId":"s1","cwd":")" + root_ + R"(","usage":{"input_tokens":)" +
           std::to_string(in) + "}}\n";
  };
  auto log = claude("-work-app/s1.jsonl", with_usage(11) + with_usage(22));
  RecordingChannel first;
  ASSERT_TRUE(run(first).ok());
  const auto written = fs::last_write_time(log);
  claude("-work-app/s1.jsonl", with_usage(33) + with_usage(44));
  // With the size unchanged, the modification time has to show the rewrite. It is set ten seconds
  // past the old one so that it differs even where file times are coarse.
  fs::last_write_time(log, written + std::chrono::seconds(10));
  RecordingChannel second;
  auto summary = run(second);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->sessions_persisted, 1u);
  // 33 + 44 = 77 replaces the earlier 11 + 22 = 33. Adding the new records to the old ones would
  // give 110 tokens and four messages.
  EXPECT_EQ(count("SELECT tokens_in FROM sessions"), 77);
  EXPECT_EQ(count("SELECT message_count FROM sessions"), 2);
}

TEST_F(IndexRun, WalkRules) {
  home_.mkdir(".claude/projects");
  // Includes a file called index.jsonl: only folders named "index" are passed over, not files.
  std::vector<std::string> kept = {"a.jsonl", "index.jsonl", "a/b.jsonl", "a.b/c.jsonl", "deep/x/y.jsonl"};
  for (const auto& k : kept) claude(k, "");
  // The suffix is case-sensitive, must come last and needs a name before it. An "index" folder is
  // skipped at any depth, and a folder whose name ends in .jsonl is not itself taken for a log.
  for (const char* skipped : {"a.JSONL", "a.jsonl.bak", ".jsonl", "index/z.jsonl", "deep/index/z.jsonl",
                              "x.jsonl/inner.txt"}) {
    claude(skipped, "");
  }
  // The target of two links placed inside the session folder, one to the log and one to its
  // folder. Neither appears in the expected list: the walk does not follow links it meets on the
  // way.
  home_.mkdir("elsewhere");
  home_.write("elsewhere/l.jsonl", "");
  ::symlink((home_ / "elsewhere/l.jsonl").c_str(), (home_ / ".claude/projects/link.jsonl").c_str());
  ::symlink((home_ / "elsewhere").c_str(), (home_ / ".claude/projects/linkdir").c_str());
  auto walk = indexer::discover_jsonl_files(home_ / ".claude/projects");
  ASSERT_TRUE(walk.ok());
  EXPECT_TRUE(walk->unreadable.empty());
  std::vector<std::string> rel;
  for (const auto& f : walk->files) rel.push_back(f.lexically_relative(home_ / ".claude/projects").string());
  // Sorted by path component, not as plain text. "a" comes before "a.b", so a/b.jsonl is first,
  // whereas a text sort would put a.b/c.jsonl ahead of it because '.' sorts before '/'.
  EXPECT_EQ(rel, (std::vector<std::string>{"a/b.jsonl", "a.b/c.jsonl", "a.jsonl", "deep/x/y.jsonl", "index.jsonl"}));

  // A session folder that is itself a link to a folder is walked.
  fs::create_directories(home_ / ".codex");
  ::symlink((home_ / "elsewhere").c_str(), (home_ / ".codex/sessions").c_str());
  auto roots = indexer::discover_existing_roots(home_.path());
  ASSERT_TRUE(roots.ok());
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_EQ((*roots)[1].source, SessionSource::Codex);
  // The one log is l.jsonl, found through the linked root. The rule against following links holds
  // below the root, not for the root itself.
  EXPECT_EQ(indexer::discover_jsonl_files((*roots)[1].path)->files.size(), 1u);
}

// A folder the user cannot read, inside a session folder or as the session folder itself, is
// reported as one "fileIndexError" naming it; every other log is still indexed.
TEST_F(IndexRun, UnreadableFoldersAreReportedAndTheRunGoesOn) {
  auto readable = claude("-work-app/s1.jsonl", line("s1"));
  claude("-work-locked/s2.jsonl", line("s2"));
  auto after = claude("-work-later/s3.jsonl", line("s3"));
  codex("2024/03/10/rollout-c1.jsonl", line("c1"));
  // Permission bits do not stop root, so the folders locked below would still be readable if the
  // test kept root's rights.
  kelpa::testing::AsUnprivilegedUser nobody(home_.path());
  const fs::path locked = home_ / ".claude/projects/-work-locked";
  const fs::path codex_root = home_ / ".codex/sessions";
  fs::permissions(locked, fs::perms::none);
  fs::permissions(codex_root, fs::perms::none);

  RecordingChannel ch;
  auto summary = run(ch);
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  auto errors = ch.of("fileIndexError");
  ASSERT_EQ(errors.size(), 2u) << Json(ch.messages).dump();
  EXPECT_EQ(errors[0].dump(), Json({{"source", "claude"},
                                    {"source_path", locked.string()},
                                    {"message", "folder cannot be read: Permission denied"}})
                                  .dump());
  EXPECT_EQ(errors[1]["source"], "codex");
  EXPECT_EQ(errors[1]["source_path"], codex_root.string());
  std::set<std::string> indexed;
  for (const auto& f : ch.of("fileIndexed")) indexed.insert(f["source_path"].get<std::string>());
  // The log inside the locked folder has no report of its own, since the walk cannot see it; the
  // error for its folder stands in its place.
  EXPECT_EQ(indexed, (std::set<std::string>{readable.string(), after.string()}));
  // Each folder announces as many reports as follow for it.
  EXPECT_EQ(ch.of("sourceStarted")[0]["file_count"], 3);
  // One report for the Codex folder: the error about the folder itself. The 3 for Claude is two
  // indexed logs and one locked folder.
  EXPECT_EQ(ch.of("sourceStarted")[1]["file_count"], 1);
  EXPECT_EQ(ch.names().back(), "finished");
  // Each unreadable folder counts as a processed entry and as an error: two logs and two folders
  // make 4, of which 2 are errors.
  EXPECT_EQ(summary->files_processed, 4u);
  EXPECT_EQ(summary->error_count, 2u);
  EXPECT_EQ(summary->sessions_persisted, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2);
}

TEST_F(IndexRun, CodexIndexFolderIsForgotten) {
  auto kept = codex("2024/r.jsonl", R"({"type":"x","cwd":")" + root_ + R"(","payload":{"usage":{"input_tokens":1}}})" "\n");
  RecordingChannel first;
  ASSERT_TRUE(run(first).ok());
  // Rows of files under the index folder, e.g. left by a watcher refresh.
  ASSERT_TRUE(pool_->with_connection([&](store::Connection& c) {
    // The row is put in by hand because the walk skips "index" folders and would never create it.
    return c.exec("INSERT INTO session_index_state (source_path, source, updated_at) VALUES ('" +
                  (home_ / ".codex/sessions/index/i.jsonl").string() + "', 'codex', 1)");
  }).ok());
  RecordingChannel ch;
  auto summary = run(ch);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->root_count, 1u);
  EXPECT_EQ(ch.of("sourceStarted").at(0)["source"], "codex");
  // The remaining row belongs to the kept log. The clean-up removes rows below the index folder
  // and leaves the rest of the Codex rows alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE source_path = '" + kept.string() + "'"), 1);
}

TEST_F(IndexRun, SessionsLeftWithoutAProjectAreReadAgain) {
  claude("-work-app/s1.jsonl", line("s1"));
  RecordingChannel ch;
  ASSERT_TRUE(run(ch).ok());
  ASSERT_TRUE(pool_->with_connection([](store::Connection& c) { return c.exec("DELETE FROM projects"); }).ok());
  // Deleting a project does not delete its sessions; it only clears their project id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE project_id IS NULL"), 1);
  RecordingChannel without;
  auto summary = run(without);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->unmatched_count, 0u);
  // With no project to belong to, the orphaned session is dropped by the run, yet its log is not
  // counted as unmatched.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  store_project();
  RecordingChannel back;
  summary = run(back);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->sessions_persisted, 1u);  // its state had gone with the session
}

// The run leaves each project's latest activity at its newest session's end, whatever a log
// stamped by a clock that ran ahead says.
TEST_F(IndexRun, TheRunRaisesTheProjectsLatestActivity) {
  // The LL makes the product 64 bits wide: 40 days are 3,456,000,000 ms, more than a 32-bit int
  // can hold.
  const std::int64_t start = kelpa::unix_timestamp_ms() - 40LL * 86'400'000;
  auto at = [&](const std::string& session, std::int64_t ms, const std::string& type) {
    return R"({"type":")" + type + R"(","sessionId":")" + session + R"(","cwd":")" + root_ + R"(","timestamp":)" +
           std::to_string(ms) + "}\n";
  };
  claude("-work-app/s1.jsonl", at("s1", start, "user") + at("s1", start + 3'600'000, "assistant"));
  claude("-work-app/s2.jsonl", at("s2", 4'070'952'000'000, "user"));  // 2099
  RecordingChannel ch;
  ASSERT_TRUE(run(ch).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2);
  // Logs are stamped in milliseconds and the project in seconds, hence the division. The session
  // from 2099 is stored, as the count of 2 shows, but must not push the project's activity into
  // the future.
  EXPECT_EQ(count("SELECT last_activity_at FROM projects"), (start + 3'600'000) / 1000);
}

TEST_F(IndexRun, FailuresOfTheChannelEndTheRun) {
  claude("-work-app/s1.jsonl", line("s1"));
  // Refuses the very first message, "started". The run must stop before it reads a log, so no
  // index state may exist afterwards.
  RecordingChannel first(0);
  auto r = run(first);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 0);
  RecordingChannel later(2);  // refuses the "fileIndexed" message
  r = run(later);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(later.names(), (std::vector<std::string>{"started", "sourceStarted"}));
}

// A folder of many logs is reported file by file as the files finish, not once the folder is
// done: when the first "fileIndexed" arrives, the run has not read the other logs yet.
TEST_F(IndexRun, ReportsEachFileAsItFinishes) {
  // More logs than can be in work at once, so some must still be waiting when the first report
  // arrives.
  const int FILES = static_cast<int>(parallel::files_in_flight()) + 6;
  for (int i = 0; i < FILES; ++i) claude("-work-app/f" + std::to_string(i) + ".jsonl", line("f" + std::to_string(i)));
  std::int64_t states_at_first = -1;
  // Calls the indexer directly instead of through run(), because the callback has to look into the
  // store while the run is still going on.
  auto summary = indexer::index_session_roots(home_.path(), pool_, [&](const SessionIndexEvent& event) -> Result<void> {
    // The starting value of -1 marks that no figure has been taken, so later reports do not
    // overwrite the first one.
    if (states_at_first < 0 && std::holds_alternative<session_index_event::FileIndexed>(event)) {
      states_at_first = count("SELECT COUNT(*) FROM session_index_state");
    }
    return {};
  });
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->files_processed, static_cast<std::uint64_t>(FILES));
  // No file starts while a message is delivered: the reported one and those beside it at most.
  EXPECT_GE(states_at_first, 1);
  // With four files in flight, for example, there are ten logs and the figure must lie between 1
  // and 4. Reporting only after the whole folder was done would give 10.
  EXPECT_LE(states_at_first, static_cast<std::int64_t>(parallel::files_in_flight()));
}

TEST_F(IndexRun, BoundedRunReportsFailures) {
  const std::size_t limit = parallel::files_in_flight();
  EXPECT_GE(limit, 2u);
  EXPECT_LE(limit, parallel::MAX_FILES_IN_FLIGHT);
  std::vector<fs::path> files = {home_ / "missing.jsonl", claude("-work-app/ok.jsonl", line("ok"))};
  // Called without the walk, which lists only files that exist and so would not hand over a
  // missing one.
  auto outcomes = parallel::index_session_files_bounded(pool_, SessionSource::Claude, {{"app-0000abcd", root_}}, files);
  ASSERT_EQ(outcomes.size(), 2u);
  int failed = 0;
  for (const auto& o : outcomes) {
    if (!o.result.ok()) {
      ++failed;
      // The failed outcome is recognised by its path, since the test does not rely on the order of
      // the outcomes. The other log must succeed beside it.
      EXPECT_EQ(o.source_path, home_ / "missing.jsonl");
      EXPECT_EQ(o.result.error().kind(), AppError::Kind::Io);
    }
  }
  EXPECT_EQ(failed, 1);
}

TEST_F(IndexRun, ClearCommandEmptiesTheIndexAndTheRecentDays) {
  claude("-work-app/s1.jsonl", line("s1"));
  auto state = kelpa::testing::boot_state(home_);
  // The command has to work on the fixture's store, because that is the one count() reads.
  state.pool = pool_;
  RecordingChannel ch;
  ASSERT_TRUE(commands::sessions::index_sessions_for_app(state, ch).ok());
  ASSERT_TRUE(pool_->with_connection([](store::Connection& c) {
    // A day far outside the recent ones that the clear rebuilds.
    return c.exec("INSERT INTO daily_activity (date, session_count, updated_at) VALUES ('2001-01-01', 5, 1)");
  }).ok());
  // Today's row, whatever the zone: the session's day may lie outside the window.
  ASSERT_TRUE(pool_->with_connection([](store::Connection& c) {
    // OR REPLACE because the index run may already have written a row for today.
    return c.exec("INSERT OR REPLACE INTO daily_activity (date, session_count, updated_at) "
                  "VALUES (date('now', 'localtime'), 5, 1)");
  }).ok());
  auto cleared = commands::sessions::clear_session_index_for_app(state);
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(commands::sessions::clear_summary_json(*cleared).dump(), R"({"sessionsCleared":1,"indexStatesCleared":1})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_activity"), 1);  // the old day stays
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  cleared = commands::sessions::clear_session_index_for_app(state);
  // Clearing an empty index is not an error; it reports zeros.
  EXPECT_EQ(commands::sessions::clear_summary_json(*cleared).dump(), R"({"sessionsCleared":0,"indexStatesCleared":0})");
}

TEST_F(IndexRun, FailedActivityRebuildUndoesTheClear) {
  claude("-work-app/s1.jsonl", line("s1"));
  auto state = kelpa::testing::boot_state(home_);
  state.pool = pool_;
  RecordingChannel ch;
  ASSERT_TRUE(commands::sessions::index_sessions_for_app(state, ch).ok());
  // A trigger makes the delete of today's row fail.
  ASSERT_TRUE(pool_->with_connection([](store::Connection& c) {
    // The row for today is needed because the trigger fires only when there is a row to delete. It
    // is inserted first, before the trigger exists.
    return c.exec("INSERT OR REPLACE INTO daily_activity (date, session_count, updated_at) "
                  "VALUES (date('now', 'localtime'), 5, 1); CREATE TRIGGER no_delete BEFORE DELETE ON daily_activity BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }).ok());
  auto cleared = commands::sessions::clear_session_index_for_app(state);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().kind(), AppError::Kind::Store);
  // The session and its index state are both still there: the clear and the rebuild of the daily
  // activity take effect together or not at all.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 1);
  // In an index run the failed rebuild is only reported on standard error.
  RecordingChannel run_ch;
  ::testing::internal::CaptureStderr();
  auto summary = run(run_ch);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(summary.ok());
  // The "app" message announces updated activity, so it is left out when the rebuild fails. The
  // run itself still succeeds and ends with "finished".
  EXPECT_EQ(run_ch.of("app").size(), 0u);
  EXPECT_EQ(run_ch.names().back(), "finished");
  // rfind() with position 0 tests only the start of the text, which leaves the wording of the
  // store's error open.
  EXPECT_EQ(err.rfind("daily_activity rebuild failed after session index: ", 0), 0u) << err;
}

TEST_F(IndexRun, CommandsThroughTheDispatcher) {
  auto state = kelpa::testing::boot_state(home_);
  kelpa::testing::RecordingApp app;
  CommandContext ctx{state, app};
  // Resolves no channel at all, as when the caller passes none.
  ChannelResolver none = [](const Json&) -> std::shared_ptr<Channel> { return nullptr; };
  auto reply = invoke_command("index_sessions", Json::object(), ctx, none);
  // Indexing needs a channel for its progress, so the command is refused, with a plain string as
  // the error value.
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.value.is_string());
  auto channel = std::make_shared<RecordingChannel>();
  // Ignores its argument and always hands out the same channel, so the id in "onEvent" below has
  // no effect on the result.
  ChannelResolver resolve = [&](const Json&) -> std::shared_ptr<Channel> { return channel; };
  reply = invoke_command("index_sessions", Json{{"onEvent", "__CHANNEL__:1"}}, ctx, resolve);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["root_count"], 0);
  // Clearing sends no progress, so it works with the resolver that finds no channel.
  reply = invoke_command("clear_session_index", Json::object(), ctx, none);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.dump(), R"({"sessionsCleared":0,"indexStatesCleared":0})");
}

}  // namespace
