// Session rows, index states, the one-file transaction and the bulk clean-ups.
#include "sessions/repo.h"

#include <gtest/gtest.h>

#include "support/fresh_pool.h"
#include "support/temp_home.h"

using namespace kelpa;
using namespace kelpa::sessions;

namespace {

// Gives each test a fresh database with one project, p1, and a single connection held for the
// whole test. Sessions refer to projects through a foreign key, so p1 must exist before a session
// that names it can be stored.
class SessionRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kelpa::testing::fresh_pool(home_);
    auto c = pool_->acquire();
    ASSERT_TRUE(c.ok());
    conn_.emplace(std::move(c).value());
    ASSERT_TRUE(db().exec("INSERT INTO projects (id, name, root_path, planning_path, milestone_progress_pct, "
                          "next_command, parsed_blob, last_scanned_at, created_at, updated_at) "
                          "VALUES ('p1', 'p1', '/w/p1', '/w/p1/.planning', 0, '', '{}', 1, 1, 1)")
                    .ok());
  }
  store::Connection& db() { return conn_->get(); }

  // Builds a minimal session that belongs to p1 unless told otherwise. Passing std::nullopt as the
  // project gives an unmatched one.
  static IndexedSession session(std::string id, std::string path, SessionSource source = SessionSource::Claude,
                                std::optional<std::string> project = "p1") {
    IndexedSession s;
    s.id = std::move(id);
    s.source = source;
    s.source_path = std::move(path);
    s.project_id = std::move(project);
    // Reads s.project_id and not the parameter, which has been moved from by now.
    s.attribution_method = s.project_id ? "cwd" : "unmatched";
    s.message_count = 1;
    return s;
  }
  // Size and offset are both 10, which stands for a file read to its end. Later tests look for
  // this 10 to see that a stored state was left alone.
  static SessionIndexState state(std::string path, SessionSource source = SessionSource::Claude) {
    SessionIndexState s;
    s.source_path = std::move(path);
    s.source = source;
    s.file_size = 10;
    s.last_parsed_byte_offset = 10;
    return s;
  }
  // Writes without a read basis, so the stored state is not compared first. The list is a copy:
  // the write may change ids in it, and a test that needs to see them calls the repo function
  // directly.
  void persist(std::vector<IndexedSession> list, const SessionIndexState& st, std::int64_t now = 100) {
    auto r = repo::persist_indexed_file_result(db(), list, st, now);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  // Returns the first column of the first row as an integer, so it also serves for reading a
  // single value such as created_at.
  std::int64_t count(const std::string& sql) {
    auto st = db().prepare(sql);
    EXPECT_TRUE(st.ok());
    EXPECT_TRUE(st->step().ok());
    return st->column_int64(0);
  }

  // The order matters on destruction, which runs backwards: the connection goes first, then the
  // pool, and the home folder last, when this fixture no longer uses the database.
  kelpa::testing::TempHome home_;
  std::shared_ptr<store::Pool> pool_;
  std::optional<store::PooledConnection> conn_;
};

// Compares whole structs, so a field that is not written or not read back shows up as a
// difference. The values are chosen to catch lossy storage: negative times, a zero token count
// that must not turn into "none", and optional fields left empty.
TEST_F(SessionRepo, RowsRoundTripAndMissingRowsAreNone) {
  IndexedSession s = session("claude:s1", "/l/s1.jsonl");
  s.source_session_id = "s1";
  s.cwd = "/w/p1";
  s.started_at = -5;
  s.ended_at = 7;
  s.duration_ms = 12;
  s.tokens_in = 0;
  s.model = "m";
  s.index_error = "bad";
  SessionIndexState st = state("/l/s1.jsonl");
  st.file_mtime = 99;
  st.live_partial = true;
  st.last_error = "bad";
  // The second number is too large for a double to hold exactly, so it survives only if it is
  // stored as a 64-bit integer. The carry on the next line has a line break in its text for a
  // similar reason.
  st.identity = {12, 1'700'000'000'123'456'789, -56, 3, -7};
  st.carry = {"msg_1\nreq_1", 10, std::nullopt, 3, 1700};
  persist({s}, st);
  // The outer star unwraps the result and leaves an optional. A missing row is therefore a
  // successful load of std::nullopt, not an error.
  EXPECT_EQ(*repo::load_indexed_session(db(), "claude:s1"), s);
  EXPECT_EQ(*repo::load_index_state(db(), "/l/s1.jsonl"), st);
  EXPECT_EQ(*repo::load_indexed_session(db(), "claude:none"), std::nullopt);
  EXPECT_EQ(*repo::load_index_state(db(), "/l/none.jsonl"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE created_at = 100 AND updated_at = 100 AND "
                  "cache_read_tokens = 0 AND cache_creation_tokens = 0"),
            1);

  // Rewriting the file deletes and re-inserts its row, whatever the id was.
  persist({session("claude:s1b", "/l/s1.jsonl")}, st, 200);
  // The new session has another id but the same path, and the old row is gone. created_at is 200
  // and not 100, which shows a new row instead of an update.
  EXPECT_EQ(*repo::load_indexed_session(db(), "claude:s1"), std::nullopt);
  EXPECT_EQ(count("SELECT created_at FROM sessions WHERE id = 'claude:s1b'"), 200);
  // An empty list removes the file's sessions but keeps its index state, so a log that yields no
  // session is still remembered as read.
  persist({}, st);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 1);
}

TEST_F(SessionRepo, BadStoredValuesFailTheLoad) {
  // Lets the test store values that the table's own checks might refuse, so that the loading code
  // has to notice them.
  ASSERT_TRUE(db().exec("PRAGMA ignore_check_constraints = ON").ok());
  persist({session("claude:s1", "/l/a.jsonl")}, state("/l/a.jsonl"));
  // Differs from a known source only in its capital letter, so the reader must compare exactly.
  ASSERT_TRUE(db().exec("UPDATE sessions SET source = 'Claude'").ok());
  auto r = repo::load_indexed_session(db(), "claude:s1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Store);
  EXPECT_NE(r.error().message().find("unknown session source: Claude"), std::string::npos);
  ASSERT_TRUE(db().exec("UPDATE session_index_state SET file_size = 'big'").ok());
  EXPECT_FALSE(repo::load_index_state(db(), "/l/a.jsonl").ok());
}

TEST_F(SessionRepo, AFailedWriteLeavesTheFileAsItWas) {
  persist({session("claude:s1", "/l/a.jsonl")}, state("/l/a.jsonl"));
  // The new session replaces s1 for the same path but names a project that does not exist, so the
  // insert fails. The file's old row and its state must both survive: s1 is still there and the
  // offset is still 10, not 99.
  std::vector<IndexedSession> bad{session("claude:s2", "/l/a.jsonl", SessionSource::Claude, "no-such-project")};
  SessionIndexState st = state("/l/a.jsonl");
  st.last_parsed_byte_offset = 99;
  EXPECT_FALSE(repo::persist_indexed_file_result(db(), bad, st, 300).ok());  // foreign key
  EXPECT_TRUE(*repo::load_indexed_session(db(), "claude:s1"));
  EXPECT_EQ((*repo::load_index_state(db(), "/l/a.jsonl"))->last_parsed_byte_offset, 10);
}

// A read that went on from a stored offset is written only while that offset is still the
// stored one: another writer may have stored the same bytes meanwhile, and they would count twice.
TEST_F(SessionRepo, AWriteFromAStateNoLongerStoredIsDropped) {
  persist({session("claude:s1", "/l/a.jsonl")}, state("/l/a.jsonl"));
  const SessionIndexState current = *repo::load_index_state(db(), "/l/a.jsonl").value();
  SessionIndexState older = current;
  older.last_parsed_byte_offset = 4;
  IndexedSession grown = session("claude:s1", "/l/a.jsonl");
  grown.message_count = 7;
  SessionIndexState next = state("/l/a.jsonl");
  next.last_parsed_byte_offset = 30;
  struct Case {
    const char* name;
    repo::ReadBasis basis;
    bool written;
  };
  // The accepted case has to come last, because it changes the stored state. The two refused ones
  // must leave the message count at 1 and the offset at 10 for it to start from. An empty basis
  // means the reader saw no stored state, which is wrong here as one exists.
  for (const Case& c : {Case{"an older offset", {older}, false}, Case{"no state, but one is stored", {}, false},
                        Case{"the stored state", {current}, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<IndexedSession> list{grown};
    // A dropped write is not an error. The call succeeds and its value tells whether anything was
    // stored, so a caller has to check both.
    auto r = repo::persist_indexed_file_result(db(), list, next, 200, &c.basis);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.written);
    EXPECT_EQ((*repo::load_indexed_session(db(), "claude:s1"))->message_count, c.written ? 7 : 1);
    EXPECT_EQ((*repo::load_index_state(db(), "/l/a.jsonl"))->last_parsed_byte_offset, c.written ? 30 : 10);
  }
  // The batch write drops only the file whose state moved on.
  std::vector<repo::IndexedFileWrite> files(2);
  // current still says offset 10, but the loop's last case stored 30, so this basis is out of
  // date. The other file has no stored state, which is what its empty basis claims, so it is
  // written.
  files[0] = {{session("claude:s1", "/l/a.jsonl")}, state("/l/a.jsonl"), repo::ReadBasis{current}};
  files[1] = {{session("claude:s2", "/l/b.jsonl")}, state("/l/b.jsonl"), repo::ReadBasis{}};
  ASSERT_TRUE(repo::persist_indexed_file_results(db(), files, 300).ok());
  EXPECT_FALSE(files[0].applied);
  EXPECT_TRUE(files[1].applied);
  EXPECT_EQ((*repo::load_indexed_session(db(), "claude:s1"))->message_count, 7);
  EXPECT_TRUE(*repo::load_indexed_session(db(), "claude:s2"));
}

// Four logs claim the id claude:s1, and all four must end up as separate rows. The order of the
// writes matters, because which id a log gets depends on the ids already taken.
TEST_F(SessionRepo, AnIdHeldByAnotherFileIsNotTakenOver) {
  auto with_id = [](std::string path) {
    IndexedSession s = session("claude:s1", path);
    s.source_session_id = "s1";
    return s;
  };
  std::vector<IndexedSession> agent{with_id("/l/p/s1/subagents/agent-a.jsonl")};
  persist(agent, state(agent[0].source_path));
  std::vector<IndexedSession> other{with_id("/l/p/agent-b.jsonl")};
  // Called directly, because the id is changed in the list passed in and the test reads it from
  // there. The bare id is taken, so the file's name without its extension becomes the suffix.
  ASSERT_TRUE(repo::persist_indexed_file_result(db(), other, state(other[0].source_path), 100).ok());
  EXPECT_EQ(other[0].id, "claude:s1:agent-b");
  // This file is named after the session itself, and it gets the bare id even though agent-a holds
  // it. The agent's row is not lost: it moves to claude:s1:agent-a.
  std::vector<IndexedSession> main_log{with_id("/l/p/s1.jsonl")};
  ASSERT_TRUE(repo::persist_indexed_file_result(db(), main_log, state(main_log[0].source_path), 100).ok());
  EXPECT_EQ(main_log[0].id, "claude:s1");
  EXPECT_EQ((*repo::load_indexed_session(db(), "claude:s1"))->source_path, "/l/p/s1.jsonl");
  EXPECT_EQ((*repo::load_indexed_session(db(), "claude:s1:agent-a"))->source_path, "/l/p/s1/subagents/agent-a.jsonl");
  // Same-named subagent logs in two folders: the second gets its full path as suffix.
  std::vector<IndexedSession> twin{with_id("/l/q/agent-a.jsonl")};
  ASSERT_TRUE(repo::persist_indexed_file_result(db(), twin, state(twin[0].source_path), 100).ok());
  EXPECT_EQ(twin[0].id, "claude:s1:/l/q/agent-a.jsonl");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 4);
}

TEST_F(SessionRepo, CleanUps) {
  // Uses the whole path in the id, so these sessions cannot collide. Leaving both token counts out
  // is different from passing 0.
  auto codex = [&](std::string path, std::int64_t messages, std::optional<std::int64_t> in,
                   std::optional<std::int64_t> out) {
    IndexedSession s = session("codex:" + path, path, SessionSource::Codex);
    s.message_count = messages;
    s.tokens_in = in;
    s.tokens_out = out;
    persist({s}, state(path, SessionSource::Codex));
  };
  codex("/c/tokenless.jsonl", 3, std::nullopt, std::nullopt);
  codex("/c/zero-in.jsonl", 3, 0, 5);
  codex("/c/no-messages.jsonl", 0, std::nullopt, std::nullopt);
  IndexedSession claude = session("claude:x", "/l/x.jsonl");
  persist({claude}, state("/l/x.jsonl"));
  persist({}, state("/l/empty.jsonl"));
  persist({session("claude:u", "/l/u.jsonl", SessionSource::Claude, std::nullopt)}, state("/l/u.jsonl"));

  // Only the first log qualifies: it has messages but no token counts. A count of 0 is still a
  // count, a log without messages is left alone, and the Claude log is not touched. Just the index
  // state goes, so all three codex sessions remain.
  EXPECT_EQ(*repo::prune_tokenless_codex_index_states(db()), 1u);
  EXPECT_EQ(*repo::load_index_state(db(), "/c/tokenless.jsonl"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE source = 'codex'"), 3);

  // Removes the session without a project but not its index state, which becomes an orphan for the
  // next clean-up. The second call finds nothing, so repeating it does no harm.
  EXPECT_EQ(*repo::prune_unmatched_sessions(db()), 1u);
  EXPECT_EQ(*repo::prune_unmatched_sessions(db()), 0u);
  // Orphans: the empty log's state and the unmatched one's; the tokenless state is gone already.
  EXPECT_EQ(*repo::prune_orphan_index_states(db()), 2u);
  // Six states were stored. One went as tokenless and two as orphans, which leaves zero-in,
  // no-messages and x.
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 3);
}

TEST_F(SessionRepo, PruneIndexedPathsUnder) {
  // Without the slash, the path itself and the two files below it go, which makes three. With the
  // slash the path itself no longer matches, so two go. "index2" and "index.jsonl" share the text
  // but not the folder, and stay both times.
  for (const char* dir : {"/h/.codex/sessions/index", "/h/.codex/sessions/index/"}) {
    for (const char* path : {"/h/.codex/sessions/index", "/h/.codex/sessions/index/a.jsonl",
                             "/h/.codex/sessions/index/sub/b.jsonl", "/h/.codex/sessions/index2/a.jsonl",
                             "/h/.codex/sessions/index.jsonl"}) {
      persist({session(std::string("codex:") + path, path, SessionSource::Codex)}, state(path, SessionSource::Codex));
    }
    const bool slash = std::string_view(dir).back() == '/';
    EXPECT_EQ(*repo::prune_indexed_paths_under(db(), dir), slash ? 2u : 3u) << dir;
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), slash ? 3 : 2) << dir;
    // Empties both tables so that the second round starts with the same five paths and its counts
    // hold.
    ASSERT_TRUE(db().exec("DELETE FROM sessions; DELETE FROM session_index_state").ok());
  }
  // Characters, not bytes, make the prefix length.
  persist({session("codex:a", "/h\xC3\xA9/idx/a.jsonl", SessionSource::Codex)},
          state("/h\xC3\xA9/idx/a.jsonl", SessionSource::Codex));
  persist({session("codex:b", "/h\xC3\xA9/idxb.jsonl", SessionSource::Codex)},
          state("/h\xC3\xA9/idxb.jsonl", SessionSource::Codex));
  // The folder has seven characters but eight bytes, as the accented letter takes two. A prefix
  // cut by the wrong measure would miss a.jsonl. idxb.jsonl must stay, as it only begins like the
  // folder.
  EXPECT_EQ(*repo::prune_indexed_paths_under(db(), "/h\xC3\xA9/idx"), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 1);
}

// The function works inside a transaction that the caller owns, so the caller decides whether the
// clearing lasts. The first block checks that empty tables give zero counts and no error, and it
// closes its transaction before persist starts its own.
TEST_F(SessionRepo, ClearInTransaction) {
  {
    auto tx = store::Transaction::begin(db());
    auto r = repo::clear_session_index_in_transaction(db());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->sessions_cleared, 0u);
    EXPECT_EQ(r->index_states_cleared, 0u);
  }
  persist({session("claude:x", "/l/x.jsonl")}, state("/l/x.jsonl"));
  persist({}, state("/l/y.jsonl"));
  {
    auto tx = store::Transaction::begin(db());
    auto r = repo::clear_session_index_in_transaction(db());
    // The two counts differ because y.jsonl was stored with a state but no session.
    EXPECT_EQ(r->sessions_cleared, 1u);
    EXPECT_EQ(r->index_states_cleared, 2u);
  }  // not committed: rolled back
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_index_state"), 2);
}

}  // namespace
