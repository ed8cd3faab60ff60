// The two record readers and the timestamp conversion, line by line.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sessions/logs/accumulator.h"
#include "sessions/logs/log_scan.h"
#include "sessions/logs/number_range.h"
#include "sessions/logs/timestamp.h"

using kelpa::sessions::IndexedSession;
using kelpa::sessions::SessionParseAccumulator;
using kelpa::sessions::SessionSource;

namespace {

// The largest count a record can carry; the saturation test feeds it in and expects the totals to
// stay at it.
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// Folds the lines in order, then ends the read as the file reader does.
IndexedSession fold(SessionSource source, const std::vector<std::string>& lines) {
  // Each call begins with a new accumulator, so nothing is left over from an earlier case. The
  // tests that need state to outlive one run drive the accumulator themselves.
  auto acc = SessionParseAccumulator::start(source, "/logs/a.jsonl");
  for (const auto& line : lines) kelpa::sessions::fold_log_line(source, line, acc);
  // Has to follow the last line and precede any look at the tokens: one response's usage may be
  // spread over several lines, and its figures are settled here.
  acc.fold_response_usage();
  return acc.session;
}

// The argument is raw JSON pasted in as the value, so a text timestamp must bring its own quotes:
// 1700000000 gives {"timestamp":1700000000}, while "1700000000" with quotes tests a JSON string.
std::optional<std::int64_t> started(const std::string& timestamp_json) {
  return fold(SessionSource::Claude, {R"({"timestamp":)" + timestamp_json + "}"}).started_at;
}

// An integer up to and including 10^10 is taken as seconds and multiplied by 1000, a larger one as
// milliseconds already. Hence 10000000000 becomes 10000000000000, but 10000000001 stays as it is.
// Written dates need an offset, which is taken off: 12:30 at -02:30 is 15:00 UTC. Fraction digits
// past the third are dropped, so .0019 adds 1 ms.
TEST(Timestamps, IntegersStringsAndOtherValues) {
  struct Case {
    std::string json;
    // Expected milliseconds since 1970 in UTC; nullopt where the value does not convert. The two
    // differ for 0, which is a real time. 23:59:59.9995 on the last day of 1969 lies half a
    // millisecond before 1970 and is cut to 0, so it still converts, whereas a whole second before
    // does not.
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1700000000", 1700000000000},
      {"1700000000000", 1700000000000},
      {"10000000000", 10000000000000},  // exactly 10^10 is still seconds
      {"10000000001", 10000000001},
      {"0", 0},
      // Numbers before 1970 or from 9999-12-31 on are no times; so are seconds that leave the
      // 64-bit range.
      {"-5", std::nullopt},
      {"-1", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"253402214399999", 253402214399999},
      {"253402214400000", std::nullopt},
      {R"("9999-12-30T23:59:59.999Z")", 253402214399999},
      {R"("9999-12-31T00:00:00Z")", std::nullopt},
      // So are written dates before 1970, also one that an offset takes there.
      {R"("1969-12-31T23:59:59Z")", std::nullopt},
      {R"("0000-01-01T00:00:00Z")", std::nullopt},
      {R"("1970-01-01T00:30:00+01:00")", std::nullopt},
      {R"("1970-01-01T00:00:00Z")", 0},
      // A leap second reads as the second before it.
      {R"("2016-12-31T23:59:60Z")", 1483228799000},
      {R"("2016-12-31T23:59:60.5Z")", 1483228799500},
      {R"("2016-12-31T23:59:61Z")", std::nullopt},
      {"1700000000.5", std::nullopt},
      {"1.7e9", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {R"("1700000000")", std::nullopt},
      {R"("1970-01-01T00:00:01Z")", 1000},
      {R"("1970-01-01T01:00:01+01:00")", 1000},
      {R"("1970-01-01T00:00:01.0019Z")", 1001},
      {R"("2024-02-29T12:30:00.123456789-02:30")", 1709218800123},
      {R"("1969-12-31T23:59:59.9995Z")", 0},  // truncated toward zero
      {R"("1970-01-01T00:00:01")", std::nullopt},  // no offset
      {R"("2023-02-29T00:00:00Z")", std::nullopt},
      {R"("2024-01-01 00:00:00Z")", 1704067200000},
      {R"("2024-01-01T00:00:00.Z")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"{}", std::nullopt},
  };
  // The JSON text is the failure label, since the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(started(c.json), c.ms) << c.json;
}

// Lines are not always written in time order: the session runs from its earliest time to its
// latest, never backwards.
TEST(LogRecords, TimesAreTheEarliestAndTheLatest) {
  // The small numbers are seconds, so 2, 1, 3 must give 1000 to 3000 in whatever order they come.
  // In the Codex row the earliest time, 4, is found inside the payload, which shows that nested
  // timestamps take part in the same comparison. In the leap second row, 60.5 is read as 59.5,
  // which keeps it 600 ms ahead of the line that follows.
  struct Case {
    SessionSource source;
    std::vector<std::string> lines;
    std::int64_t started, ended;
  } cases[] = {
      {SessionSource::Claude, {R"({"timestamp":2})", R"({"timestamp":1})", R"({"timestamp":3})"}, 1000, 3000},
      {SessionSource::Claude, {R"({"timestamp":2})", R"({"timestamp":1})"}, 1000, 2000},
      {SessionSource::Claude, {R"({"timestamp":3})", R"({"timestamp":1})", R"({"timestamp":2})"}, 1000, 3000},
      {SessionSource::Codex, {R"({"timestamp":5})", R"({"payload":{"timestamp":4}})", R"({"timestamp":6})"}, 4000,
       6000},
      // A leading leap second, then the first second of the new year.
      {SessionSource::Claude, {R"({"timestamp":"2016-12-31T23:59:60.5Z"})", R"({"timestamp":"2017-01-01T00:00:00.1Z"})"},
       1483228799500, 1483228800100},
  };
  for (const auto& c : cases) {
    auto s = fold(c.source, c.lines);
    EXPECT_EQ(s.started_at, c.started) << c.lines[0];
    EXPECT_EQ(s.ended_at, c.ended) << c.lines[0];
    // The duration must follow both ends when either moves: for 2 then 1 it is 2000 - 1000, not a
    // negative step from the first line to the last.
    EXPECT_EQ(s.duration_ms, c.ended - c.started) << c.lines[0];
  }
  // A record whose timestamp does not convert leaves the times alone.
  auto s = fold(SessionSource::Claude, {R"({"timestamp":"soon"})"});
  // All three stay absent rather than 0, because 0 would mean the first moment of 1970 or a
  // session of no length.
  EXPECT_FALSE(s.started_at || s.ended_at || s.duration_ms);
}

TEST(ClaudeRecords, MessageCountByType) {
  // The first three types count and the match is case-sensitive, so "Assistant" does not. An
  // object without a type and lines that are valid JSON but no objects add nothing and do no harm
  // to the lines around them. The Codex reader treats such lines the other way round.
  auto s = fold(SessionSource::Claude, {R"({"type":"assistant"})", R"({"type":"user"})", R"({"type":"message"})",
                                        R"({"type":"Assistant"})", R"({"type":"system"})", R"({"type":"summary"})",
                                        R"({"no":"type"})", R"(["assistant"])", R"("user")"});
  EXPECT_EQ(s.message_count, 3);
}

TEST(ClaudeRecords, TextFieldsAreSetOnceByTheFirstUsableValue) {
  // An empty cwd and a numeric sessionId are not usable, so the first line leaves both fields
  // open. The second line fills them and the third can no longer replace them.
  auto s = fold(SessionSource::Claude, {R"({"cwd":"","sessionId":5})", R"({"cwd":"/w/app","sessionId":"s1"})",
                                        R"({"cwd":"/w/other","sessionId":"s2"})"});
  EXPECT_EQ(s.cwd, "/w/app");
  EXPECT_EQ(s.source_session_id, "s1");
  // Escapes are decoded.
  s = fold(SessionSource::Claude, {R"({"cwd":"/w/caf\u00e9"})"});
  // The escape for U+00E9 comes out as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(s.cwd, "/w/caf\xC3\xA9");
}

TEST(ClaudeRecords, ModelPrefersTheMessagesOwnKey) {
  // The choice between the two model keys is made within one record, and the first record that
  // yields a usable model settles it for the session. If the message object has a model key, that
  // key decides even when its value is null or empty. The top-level key is consulted when the
  // message lacks the key or is not an object.
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> model;
  } cases[] = {
      {{R"({"message":{"model":"m-msg"},"model":"m-top"})"}, "m-msg"},
      {{R"({"message":{"role":"user"},"model":"m-top"})"}, "m-top"},
      {{R"({"model":"m-top"})"}, "m-top"},
      // A null or empty message model hides the top-level one for this record only.
      {{R"({"message":{"model":null},"model":"m-top"})"}, std::nullopt},
      {{R"({"message":{"model":""},"model":"m-top"})", R"({"model":"m-later"})"}, "m-later"},
      {{R"({"message":"text","model":"m-top"})"}, "m-top"},
      {{R"({"model":"m1"})", R"({"model":"m2"})"}, "m1"},
  };
  // Several rows have more than one line, so the whole list is folded; the first line is enough to
  // tell the rows apart in a failure.
  for (const auto& c : cases) EXPECT_EQ(fold(SessionSource::Claude, c.lines).model, c.model) << c.lines[0];
}

TEST(ClaudeRecords, UsageAddsBothObjectsAndCacheCounts) {
  // The top-level usage and the one inside the message are both counted, and cache reads are part
  // of the input: 10 + 5 + 100 = 115.
  auto s = fold(SessionSource::Claude,
                {R"({"usage":{"input_tokens":10},"message":{"usage":{"input_tokens":5,"cache_read_input_tokens":100,"output_tokens":7}}})"});
  EXPECT_EQ(s.tokens_in, 115);
  EXPECT_EQ(s.tokens_out, 7);

  s = fold(SessionSource::Claude, {R"({"message":{"usage":{"input_tokens":0}}})"});
  EXPECT_EQ(s.tokens_in, 0);  // a zero count makes the total present
  // Input and output are present or absent independently; a missing output count must not turn
  // into 0.
  EXPECT_EQ(s.tokens_out, std::nullopt);

  s = fold(SessionSource::Claude, {R"({"type":"user"})"});
  EXPECT_EQ(s.tokens_in, std::nullopt);

  // Counts must be integers within the signed 64-bit range; a negative one reads as 0.
  s = fold(SessionSource::Claude,
           {R"({"usage":{"input_tokens":1.5,"cache_read_input_tokens":"3","cache_creation_input_tokens":-2,"output_tokens":18446744073709551615}})"});
  // 1.5 and "3" are not integers and are passed over, while -2 is an integer read as 0. That one
  // is enough to make the input total present.
  EXPECT_EQ(s.tokens_in, 0);
  // The output count is 2^64 - 1, a valid integer for the parser but beyond the signed range, so
  // it is dropped rather than capped.
  EXPECT_EQ(s.tokens_out, std::nullopt);
  s = fold(SessionSource::Claude, {R"({"usage":{"input_tokens":10,"output_tokens":-9223372036854775808}})",
                                   R"({"usage":{"input_tokens":-4,"output_tokens":3}})"});
  // Negative counts must not lower a total: 10 followed by -4 remains 10, and the smallest 64-bit
  // value followed by 3 gives 3.
  EXPECT_EQ(s.tokens_in, 10);
  EXPECT_EQ(s.tokens_out, 3);
  s = fold(SessionSource::Claude, {R"({"usage":[1,2]})"});
  // A usage value that is not an object is treated as if there were none.
  EXPECT_EQ(s.tokens_in, std::nullopt);
}

TEST(ClaudeRecords, TotalsSaturateInsteadOfOverflowing) {
  // Spliced into the JSON as digits, so the count reaches the reader as an exact integer and not
  // as a rounded floating-point value.
  const std::string big = std::to_string(I64_MAX);
  auto s = fold(SessionSource::Claude, {R"({"usage":{"input_tokens":)" + big + R"(,"output_tokens":)" + big + "}}",
                                        R"({"usage":{"input_tokens":)" + big + R"(,"output_tokens":1}})"});
  // The input adds the maximum to itself and the output adds 1 to the maximum. Both must stop at
  // the maximum, as signed overflow would be undefined behaviour.
  EXPECT_EQ(s.tokens_in, I64_MAX);
  EXPECT_EQ(s.tokens_out, I64_MAX);
  // Times out of range are skipped rather than stretching the session.
  s = fold(SessionSource::Claude, {R"({"timestamp":-9223372036854775})", R"({"timestamp":1700000000})",
                                   R"({"timestamp":9223372036854775807})"});
  // The negative number is before 1970. The largest one is above 10^10, hence read as
  // milliseconds, and falls past the last accepted day. The single good time is therefore both
  // start and end.
  EXPECT_EQ(s.started_at, 1700000000000);
  EXPECT_EQ(s.ended_at, 1700000000000);
  // One usable time gives a duration of 0, not an absent one.
  EXPECT_EQ(s.duration_ms, 0);
}

// One API response streamed as one line per content block: every line repeats the input and
// cache counts, only the last one carries the final output count.
TEST(ClaudeRecords, StreamedBlocksOfOneResponseCountOnce) {
  // Each block's input comes to 4 + 1000 = 1004 tokens, so counting a response twice shows up
  // clearly in the totals.
  auto block = [](const std::string& msg, const std::string& req, int out) {
    // With an empty request id the key is left out altogether, which is a different record from
    // one holding an empty string.
    std::string request = req.empty() ? "" : R"(,"requestId":")" + req + R"(")";
    return R"({"type":"assistant")" + request + R"(,"message":{"id":")" + msg +
           R"(","usage":{"input_tokens":4,"cache_read_input_tokens":1000,"output_tokens":)" + std::to_string(out) +
           "}}}";
  };
  auto s = fold(SessionSource::Claude, {block("m1", "r1", 1), block("m1", "r1", 1), block("m1", "r1", 250),
                                        R"({"type":"user"})", block("m2", "r2", 30)});
  EXPECT_EQ(s.message_count, 5);  // every line is still a message
  // The three m1 lines count as one response and m2 as another. Summing the lines would give 4 *
  // 1004.
  EXPECT_EQ(s.tokens_in, 2 * 1004);
  // The outputs 1, 1 and 250 are successive figures for the same response, so m1 gives 250 and not
  // 252.
  EXPECT_EQ(s.tokens_out, 250 + 30);

  // The same message id under another request id is another response; lines without a
  // message id are summed.
  s = fold(SessionSource::Claude,
           {block("m1", "r1", 5), block("m1", "r2", 6), block("m1", "", 7),
            R"({"usage":{"input_tokens":1,"output_tokens":1}})", R"({"usage":{"input_tokens":1,"output_tokens":1}})"});
  // Message and request id together identify a response, and a missing request id makes a third
  // identity beside r1 and r2. The two identical lines without a message id cannot be recognised
  // as repeats, so each adds its 1.
  EXPECT_EQ(s.tokens_in, 3 * 1004 + 2);
  EXPECT_EQ(s.tokens_out, 5 + 6 + 7 + 2);
}

using kelpa::sessions::ReadCarry;
using kelpa::sessions::UsageCounts;

// Folds the lines in reads of `per_read` lines each, every read taking up what the previous one
// carried (as the index does for a log read in several goes), and sums the reads' tokens as
// the index merges them.
UsageCounts fold_in_reads(SessionSource source, const std::vector<std::string>& lines, std::size_t per_read,
                          const std::string& own_session_id = "") {
  // Stands for what the index has stored for the log so far. The carry and the session id below
  // are the other things that pass from one read to the next.
  UsageCounts total;
  ReadCarry carry;
  // Begins as the caller's id and is then replaced by what each read leaves in the accumulator, so
  // an id learned from an early line is still known in later reads.
  std::string own = own_session_id;
  // per_read must be at least 1; with 0 the loop would not advance.
  for (std::size_t begin = 0; begin < lines.size(); begin += per_read) {
    // A new accumulator for each read keeps the tokens of earlier reads out of this one. Otherwise
    // the sum below would count them again.
    auto acc = SessionParseAccumulator::start(source, "/logs/a.jsonl");
    acc.own_session_id = own;
    // Both the id and the carry have to be in place before the first line is folded, since that
    // line may continue a response the previous read had begun.
    acc.carry = carry;
    // The last read may be shorter: five lines in reads of two give 2, 2 and 1.
    for (std::size_t i = begin; i < std::min(lines.size(), begin + per_read); ++i) {
      kelpa::sessions::fold_log_line(source, lines[i], acc);
    }
    // Closes the read before its tokens and carry are taken. A read ending inside a response
    // reports what it has seen, and later reads may add just the rest: outputs 2, 2 and 90 of one
    // response must sum to 90 over three reads.
    acc.fold_response_usage();
    total.add({acc.session.tokens_in, acc.session.tokens_out});
    carry = acc.carry;
    own = acc.own_session_id;
  }
  return total;
}

// The fixed cache count of 100 is part of the input, so a block made with in = 4 counts as 104 in
// the expected figures.
std::string claude_block(const std::string& msg, const std::string& req, int in, int out,
                         const std::string& session = "s1") {
  const std::string request = req.empty() ? "" : R"(,"requestId":")" + req + R"(")";
  return R"({"type":"assistant","sessionId":")" + session + R"(")" + request + R"(,"message":{"id":")" + msg +
         R"(","usage":{"input_tokens":)" + std::to_string(in) +
         R"(,"cache_read_input_tokens":100,"output_tokens":)" + std::to_string(out) + "}}}";
}

// The extra text is pasted behind the id inside the payload, so it must begin with a comma. The id
// own-1 is what the cases use as this log's own thread, and the default time equals FORKED_AT.
std::string codex_meta(const std::string& extra = "", const std::string& at = "2026-03-01T10:00:00.000Z") {
  return R"({"timestamp":")" + at + R"(","type":"session_meta","payload":{"id":"own-1")" + extra + "}}";
}

// The info argument is a complete JSON value, braces included, which lets a case pass null as
// well.
std::string codex_count(const std::string& info, const std::string& at = "2026-03-01T10:05:00.000Z") {
  return R"({"timestamp":")" + at + R"(","type":"event_msg","payload":{"type":"token_count","info":)" + info + "}}";
}

// Returns a member without enclosing braces, to be joined with last() inside one info object.
// These are running totals of the thread. The cached count of 1 is already contained in the input:
// the case with totals alone expects 250, not 251.
std::string totals(int in, int out) {
  return R"("total_token_usage":{"input_tokens":)" + std::to_string(in) + R"(,"cached_input_tokens":1,"output_tokens":)" +
         std::to_string(out) + "}";
}

// The usage of the latest response alone, in contrast to the running figures of totals().
std::string last(int in, int out) {
  return R"("last_token_usage":{"input_tokens":)" + std::to_string(in) + R"(,"output_tokens":)" +
         std::to_string(out) + "}";
}

// Without a thread the thread_id key is omitted, not left empty. The fragment carries its own
// trailing comma so that the payload stays valid JSON either way.
std::string codex_record(const std::string& response, int in, int out, const std::string& thread = "") {
  const std::string t = thread.empty() ? "" : R"("thread_id":")" + thread + R"(",)";
  return R"({"timestamp":"2026-03-01T10:00:00.000Z","type":"token_usage_record","payload":{)" + t +
         R"("response_id":")" + response + R"(","usage":{"input_tokens":)" + std::to_string(in) +
         R"(,"output_tokens":)" + std::to_string(out) + "}}}";
}

// The turn's own start, in seconds, is separate from the time the line was written. A replayed
// turn can thus be stamped after the fork and still say that it began before it.
std::string task_started(std::int64_t started_at, const std::string& at = "2026-03-01T10:00:01.000Z") {
  return R"({"timestamp":")" + at + R"(","type":"event_msg","payload":{"type":"task_started","started_at":)" +
         std::to_string(started_at) + "}}";
}

// 2026-03-01T10:00:00Z in seconds: the fork time of the forked shapes below.
constexpr std::int64_t FORKED_AT = 1772359200;

// Each shape's tokens, read whole and read one line at a time (a read ending inside a response
// or between a usage record and its token_count), which must agree.
TEST(LogRecords, EachResponseCountsOnceWhereverReadsEnd) {
  // Usage records and the token_counts after them describe the same responses: resp-a with 200 and
  // resp-b with 100 give 300, and the two token_counts add nothing more. The same goes for a
  // token_count whose running total has not moved.
  struct Case {
    const char* name;
    SessionSource source;
    // With running totals alone, each step counts by its increase: 100, then 250 - 100 = 150, then
    // 0 for the repeat and 0 for the null info, together 250. Order matters here, because each
    // total is measured against the one before it.
    std::vector<std::string> lines;
    // In forks the parent's usage must stay out. Replayed totals serve as the starting level:
    // after 5000, the totals 5040 and 5080 leave 40 + 40 = 80. With late-stamped turns, the last
    // replayed total is 9500 and the first own one 9560, which leaves 60. A usage record naming
    // thread parent-1 is skipped, while one without a thread counts.
    std::int64_t in, out;
  } cases[] = {
      // Claude Code streams a response as one line per block, each repeating the input figures.
      {"streamed blocks",
       SessionSource::Claude,
       {claude_block("m1", "r1", 4, 2), claude_block("m1", "r1", 4, 2), claude_block("m1", "r1", 4, 90),
        R"({"type":"user","sessionId":"s1"})", claude_block("m2", "r2", 6, 7)},
       104 + 106, 90 + 7},
      {"blocks around a line without usage",
       SessionSource::Claude,
       {claude_block("m1", "r1", 4, 2), R"({"type":"progress","sessionId":"s1"})", claude_block("m1", "r1", 4, 30)},
       104, 30},
      {"no request id: the message id alone",
       SessionSource::Claude,
       {claude_block("m1", "", 4, 1), claude_block("m1", "", 4, 12), claude_block("m2", "", 5, 3)},
       104 + 105, 12 + 3},
      {"same message id, another request",
       SessionSource::Claude,
       {claude_block("m1", "r1", 4, 5), claude_block("m1", "r2", 4, 6)},
       208, 11},
      // Codex.
      {"a token_count repeating its total",
       SessionSource::Codex,
       {codex_meta(), codex_count("{" + last(300, 30) + "," + totals(300, 30) + "}"),
        codex_count("{" + last(300, 30) + "," + totals(300, 30) + "}")},
       300, 30},
      {"usage records and the token_counts that report them",
       SessionSource::Codex,
       {codex_meta(), codex_record("resp-a", 200, 20), codex_count("{" + last(200, 20) + "," + totals(200, 20) + "}"),
        codex_record("resp-b", 100, 10), codex_count("{" + last(100, 10) + "," + totals(300, 30) + "}")},
       300, 30},
      {"totals only",
       SessionSource::Codex,
       {codex_meta(), codex_count("{" + totals(100, 10) + "}"), codex_count("{" + totals(250, 25) + "}"),
        codex_count("{" + totals(250, 25) + "}"), codex_count("null")},
       250, 25},
      {"a fork replaying its parent's totals before its own records",
       SessionSource::Codex,
       {codex_meta(R"(,"forked_from_id":"parent-1")"),
        R"({"timestamp":"2026-03-01T10:00:00.000Z","type":"turn_context","payload":{"model":"m"}})",
        codex_count("{" + last(5000, 500) + "," + totals(5000, 500) + "}", "2026-03-01T10:00:00.000Z"),
        codex_record("resp-a", 40, 4, "own-1"), codex_count("{" + last(40, 4) + "," + totals(5040, 504) + "}"),
        codex_record("resp-b", 40, 4), codex_count("{" + last(40, 4) + "," + totals(5080, 508) + "}")},
       80, 8},
      {"a fork whose replayed turns are stamped after the fork",
       SessionSource::Codex,
       {codex_meta(R"(,"forked_from_id":"parent-1")"),
        R"({"timestamp":"2026-03-01T10:00:00.001Z","type":"session_meta","payload":{"id":"parent-1"}})",
        task_started(FORKED_AT - 7200), codex_count("{" + totals(9000, 900) + "}", "2026-03-01T10:00:01.500Z"),
        task_started(FORKED_AT - 3600, "2026-03-01T10:00:02.000Z"),
        R"({"timestamp":"2026-03-01T10:00:02.100Z","type":"turn_context","payload":{}})",
        codex_count("{" + totals(9500, 950) + "}", "2026-03-01T10:00:02.500Z"),
        task_started(FORKED_AT + 600, "2026-03-01T10:10:00.000Z"), codex_count("{" + totals(9560, 956) + "}")},
       60, 6},
      {"a subagent whose first turn begins after its start",
       SessionSource::Codex,
       {codex_meta(R"(,"source":{"subagent":{"thread_spawn":{"parent_thread_id":"parent-1"}}})"),
        R"({"timestamp":"2026-03-01T10:00:02.000Z","type":"turn_context","payload":{}})",
        codex_count("{" + last(70, 7) + "," + totals(70, 7) + "}")},
       70, 7},
      {"a replayed usage record of the parent's thread",
       SessionSource::Codex,
       {codex_meta(R"(,"forked_from_id":"parent-1")"), codex_record("resp-p", 500, 50, "parent-1"),
        task_started(FORKED_AT + 1), codex_record("resp-a", 10, 1)},
       10, 1},
  };
  for (const auto& c : cases) {
    // The first size takes all lines in one read, the second puts a read boundary after each line,
    // so every possible place for a break is exercised.
    for (std::size_t per_read : {c.lines.size(), std::size_t{1}}) {
      // No session id is passed in, so the Claude rows have no own session to set lines apart by.
      const UsageCounts got = fold_in_reads(c.source, c.lines, per_read);
      EXPECT_EQ(got.in, c.in) << c.name << ", " << per_read << " lines per read";
      EXPECT_EQ(got.out, c.out) << c.name << ", " << per_read << " lines per read";
    }
  }
}

// A resumed session's log begins with copies of the earlier session's lines, which name that
// session: they count only where the reader is told they belong.
TEST(ClaudeRecords, LinesCopiedFromAnotherSessionAreSetApart) {
  // The two copied lines cover usage with and without a message id. With the cache count the lines
  // are worth 110, 3 and 120 input tokens.
  const std::vector<std::string> lines = {
      claude_block("m1", "r1", 10, 1, "s-old"), R"({"sessionId":"s-old","usage":{"input_tokens":3}})",
      claude_block("m2", "r2", 20, 2, "s-new")};
  struct Case {
    const char* name;
    std::string own;
    // The answer the callback gives: true lets the copied lines count, false leaves them out.
    bool copies_count;
    std::int64_t in, out;
  } cases[] = {
      {"copies held elsewhere", "s-new", false, 120, 2},
      {"copies held nowhere else", "s-new", true, 110 + 3 + 120, 3},
      // A subagent's log names its parent's session on every line: none is a copy.
      {"no own session", "", false, 110 + 3 + 120, 3},
  };
  for (const auto& c : cases) {
    // Driven by hand because fold() sets no session id and passes no callback.
    auto acc = SessionParseAccumulator::start(SessionSource::Claude, "/logs/s-new.jsonl");
    acc.own_session_id = c.own;
    for (const auto& line : lines) kelpa::sessions::fold_log_line(SessionSource::Claude, line, acc);
    // Collects the ids the reader asks about, so the test checks the questions as well as the
    // totals.
    std::vector<std::string> asked;
    acc.fold_response_usage([&](std::string_view id) {
      // The id arrives as a view; it is copied into a string because the list is read after the
      // call has returned.
      asked.emplace_back(id);
      return c.copies_count;
    });
    EXPECT_EQ(acc.session.tokens_in, c.in) << c.name;
    EXPECT_EQ(acc.session.tokens_out, c.out) << c.name;
    // Two lines name s-old, yet it is asked about once, and the own session is not asked about.
    // With no own session there is nothing to compare with, so no question is put.
    EXPECT_EQ(asked, c.own.empty() ? std::vector<std::string>{} : std::vector<std::string>{"s-old"}) << c.name;
  }
}

// A key that appears twice in one object means its last value, in every object the readers
// look into, and an escaped key is the key it decodes to.
TEST(LogRecords, RepeatedAndEscapedKeys) {
  // The last value decides even when it is unusable: cwd "/a" followed by 5 gives no cwd. Repeated
  // objects are replaced, not merged: the second message leaves an input of 7, and neither the 20
  // nor anything else of the first survives. In the Codex usage row the last input_tokens is null,
  // so the reader moves on to tokens_in and finds 5.
  struct Case {
    SessionSource source;
    std::string line;
    std::int64_t messages;
    std::optional<std::int64_t> in, out, started;
    std::optional<std::string> cwd, model;
  } cases[] = {
      {SessionSource::Claude, R"({"type":"summary","type":"user","timestamp":"x","timestamp":2,"cwd":"/a","cwd":5})", 1,
       std::nullopt, std::nullopt, 2000, std::nullopt, std::nullopt},
      {SessionSource::Claude, R"({"type":"user","type":"summary","message":{"model":"m1","model":null},"model":"top"})",
       0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {SessionSource::Claude,
       R"({"message":{"usage":{"input_tokens":1,"input_tokens":20,"output_tokens":3,"output_tokens":"x"}},"message":{"usage":{"input_tokens":7}}})",
       0, 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {SessionSource::Claude, R"({"\u0074ype":"user","\u0063wd":"/e","us\u0061ge":{"input_\u0074okens":4}})", 1, 4,
       std::nullopt, std::nullopt, "/e", std::nullopt},
      {SessionSource::Codex, R"({"type":"x","type":"turn_context","payload":{"cwd":"/p","cwd":null},"cwd":"/r"})", 0,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {SessionSource::Codex,
       R"({"payload":{"usage":{"tokens_in":9},"usage":{"input_tokens":2,"input_tokens":null,"tokens_in":5},"model":"a","model":"b"}})",
       1, 5, std::nullopt, std::nullopt, std::nullopt, "b"},
      {SessionSource::Codex, R"({"payload":{"info":{"last_token_usage":{"output_tokens":1}},"info":{"total_token_usage":{"output_tokens":6}}}})",
       1, std::nullopt, 6, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // One line per fold, so a value cannot come from a neighbouring record.
    auto s = fold(c.source, {c.line});
    EXPECT_EQ(s.message_count, c.messages) << c.line;
    EXPECT_EQ(s.tokens_in, c.in) << c.line;
    EXPECT_EQ(s.tokens_out, c.out) << c.line;
    EXPECT_EQ(s.started_at, c.started) << c.line;
    EXPECT_EQ(s.cwd, c.cwd) << c.line;
    EXPECT_EQ(s.model, c.model) << c.line;
  }
}

TEST(CodexRecords, MessageCount) {
  // Here session_meta and turn_context are what does not count, matched by exact case. Everything
  // else that parses does, including an object without a type, the bare 42 and the array: seven
  // lines less two make 5.
  auto s = fold(SessionSource::Codex, {R"({"type":"session_meta"})", R"({"type":"turn_context"})",
                                       R"({"type":"response_item"})", R"({"no":"type"})", "42", R"(["x"])",
                                       R"({"type":"Session_meta"})"});
  EXPECT_EQ(s.message_count, 5);
}

TEST(CodexRecords, FieldChoices) {
  // The order of places differs by field. For cwd, session_meta inside the payload comes before
  // the payload itself. For the model, the payload's own keys come before session_meta, which in
  // turn comes before the top level. A payload that is not an object is passed over, so the
  // top-level id is used.
  struct Case {
    std::string line;
    // An expected nullopt beside a filled lower-ranked key means that a null or empty value of
    // higher rank has blocked it.
    std::optional<std::string> cwd, session_id, model;
  } cases[] = {
      {R"({"payload":{"session_meta":{"cwd":"/m"},"cwd":"/p"},"cwd":"/r"})", "/m", std::nullopt, std::nullopt},
      {R"({"payload":{"cwd":"/p"},"cwd":"/r"})", "/p", std::nullopt, std::nullopt},
      // A present key decides even when its value is not usable.
      {R"({"payload":{"cwd":null},"cwd":"/r"})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"cwd":"/r","id":"top","model":"m-top"})", "/r", "top", "m-top"},
      {R"({"payload":{"id":"pid","provider_model":"pm"},"id":"top","model":"m-top"})", std::nullopt, "pid", "pm"},
      {R"({"payload":{"id":"","model":null,"session_meta":{"model":"mm"}},"id":"top"})", std::nullopt, std::nullopt,
       std::nullopt},
      {R"({"payload":{"session_meta":{"model":"mm"}},"model":"m-top"})", std::nullopt, std::nullopt, "mm"},
      {R"({"payload":5,"id":"top"})", std::nullopt, "top", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = fold(SessionSource::Codex, {c.line});
    EXPECT_EQ(s.cwd, c.cwd) << c.line;
    EXPECT_EQ(s.source_session_id, c.session_id) << c.line;
    EXPECT_EQ(s.model, c.model) << c.line;
  }
}

TEST(CodexRecords, TimestampFallsThroughToTheFirstThatConverts) {
  // Unlike the text fields, a timestamp that is present but unusable does not block the next
  // place. The reader goes from the top level to the payload and then to session_meta, and stops
  // at 2 before reaching 3.
  auto s = fold(SessionSource::Codex, {R"({"timestamp":"bad","payload":{"timestamp":2,"session_meta":{"timestamp":3}}})"});
  EXPECT_EQ(s.started_at, 2000);
  s = fold(SessionSource::Codex, {R"({"payload":{"session_meta":{"timestamp":"1970-01-01T00:00:03Z"}}})"});
  EXPECT_EQ(s.started_at, 3000);
  // A number outside the years 1970 to 9999 does not convert either.
  s = fold(SessionSource::Codex, {R"({"timestamp":9223372036854775807,"payload":{"timestamp":-1,"session_meta":{"timestamp":4}}})"});
  // The first two numbers are valid integers but no times, so the search goes on to the third
  // place.
  EXPECT_EQ(s.started_at, 4000);
}

TEST(CodexRecords, UsageObjectsAndCountKeys) {
  // Two choices are made in turn: first the usage object, then a key within it for each count.
  // Choosing the object is strict, so a null usage hides token_usage. Choosing the key is lenient:
  // null or 1.5 leads on to the next name, while -7 is an integer and ends the search at 0. Where
  // info has both objects, the last usage is taken, giving 5 rather than 50. A usage outside the
  // payload is not read.
  struct Case {
    std::string line;
    std::optional<std::int64_t> in, out;
  } cases[] = {
      {R"({"payload":{"usage":{"input_tokens":null,"tokens_in":12}}})", 12, std::nullopt},
      // A negative count is a count, read as 0; the later keys are not consulted.
      {R"({"payload":{"usage":{"input_tokens":-7,"tokens_in":12,"output_tokens":-1}}})", 0, 0},
      {R"({"payload":{"usage":{"output_tokens":1.5,"completion_tokens":4}}})", std::nullopt, 4},
      {R"({"payload":{"token_usage":{"tokens_in":1,"tokens_out":2}}})", 1, 2},
      {R"({"payload":{"info":{"last_token_usage":{"input_tokens":5,"output_tokens":6},"total_token_usage":{"input_tokens":50}}}})",
       5, 6},
      {R"({"payload":{"info":{"total_token_usage":{"input_tokens":50}}}})", 50, std::nullopt},
      // The first existing usage key decides, even when it is not an object.
      {R"({"payload":{"usage":null,"token_usage":{"input_tokens":9}}})", std::nullopt, std::nullopt},
      {R"({"usage":{"input_tokens":9}})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = fold(SessionSource::Codex, {c.line});
    EXPECT_EQ(s.tokens_in, c.in) << c.line;
    EXPECT_EQ(s.tokens_out, c.out) << c.line;
  }
}

TEST(LogLines, MalformedLinesAreSkippedAndTheLastErrorKept) {
  // Only the first and third lines are good. The others fail through plain text, a missing comma,
  // two documents on one line, a byte that is not valid UTF-8, and blanks. A bad line must not
  // stop the lines after it.
  auto s = fold(SessionSource::Claude, {R"({"type":"user"})", "not json", R"({"type":"assistant"})",
                                        R"({"type":"user","x":[1 2]})", R"({"type":"user"}{"type":"user"})",
                                        "{\"type\":\"user\",\"t\":\"\xff\"}", "   "});
  EXPECT_EQ(s.message_count, 2);
  // ASSERT leaves the test on failure, which keeps the next line from dereferencing an empty
  // optional.
  ASSERT_TRUE(s.index_error.has_value());
  // The blank line comes last, so its message has replaced those of the earlier failures.
  EXPECT_EQ(*s.index_error, "Empty: no JSON found");
  s = fold(SessionSource::Codex, {R"({"type":"x","a":tru})"});
  // A Codex line of type "x" would count if it parsed, so 0 shows that nothing is kept from the
  // readable start of a broken line.
  EXPECT_EQ(s.message_count, 0);
  EXPECT_TRUE(s.index_error.has_value());
}

// A number out of the parser's range costs the line nothing: it is read at the edge of the
// range and the record's rules take it from there (no count beyond the signed 64-bit range).
TEST(LogLines, NumbersOutOfRangeKeepTheirLine) {
  // 2^64 is read as 2^64 - 1, still above the signed range, so it gives no count. The large
  // negative integer is read as the smallest signed value and so counts as 0. Numbers like 1e400
  // become the largest floating-point value, which is no integer and gives neither a count nor a
  // time. The sound figures beside them must survive.
  struct Case {
    SessionSource source;
    std::string line;
    std::optional<std::int64_t> in, out;
  } cases[] = {
      {SessionSource::Claude, R"({"type":"user","usage":{"input_tokens":18446744073709551616,"output_tokens":5}})",
       std::nullopt, 5},
      {SessionSource::Claude, R"({"type":"user","usage":{"input_tokens":1e400,"output_tokens":-1e400}})", std::nullopt,
       std::nullopt},
      {SessionSource::Claude, R"({"type":"user","usage":{"input_tokens":-99999999999999999999,"output_tokens":2}})", 0, 2},
      {SessionSource::Claude, R"({"type":"user","timestamp":1e400,"usage":{"output_tokens":3}})", std::nullopt, 3},
      {SessionSource::Codex, R"({"type":"event_msg","payload":{"usage":{"input_tokens":4,"output_tokens":0.1e99999}}})",
       4, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = fold(c.source, {c.line});
    EXPECT_EQ(s.message_count, 1) << c.line;
    // Replacing a number is not an error, so nothing may be reported for the line.
    EXPECT_EQ(s.index_error, std::nullopt) << c.line;
    EXPECT_EQ(s.tokens_in, c.in) << c.line;
    EXPECT_EQ(s.tokens_out, c.out) << c.line;
  }
  // A line that is malformed besides keeps its parse error.
  for (const char* line : {R"({"type":"user","usage":{"input_tokens":1e400},})", R"({"type":"user","n":0123})"}) {
    auto s = fold(SessionSource::Claude, {line});
    // A trailing comma and a leading zero remain syntax errors, and the user record on the line
    // must not count.
    EXPECT_EQ(s.message_count, 0) << line;
    EXPECT_TRUE(s.index_error.has_value()) << line;
  }
}

TEST(LogLines, SaturatingTheNumbersOfALine) {
  // Integers are held to the range from the smallest signed to the largest unsigned 64-bit value,
  // and fractions or exponents to the finite doubles. The size is judged by value, not by exponent
  // alone: 0.001e312 is 1e309 and is replaced, 0.001e311 is 1e308 and keeps its spelling, and
  // 0e999 is still zero. Numbers too small to represent, like 1e-400, are left as written.
  struct Case {
    std::string in;
    std::optional<std::string> out;  // none: nothing to replace
  } cases[] = {
      {R"({"a":18446744073709551615,"b":-9223372036854775808,"c":1.7976931348623157e308})", std::nullopt},
      {R"({"a":18446744073709551616})", R"({"a":18446744073709551615})"},
      {R"([-9223372036854775809,100000000000000000000000])", R"([-9223372036854775808,18446744073709551615])"},
      {R"([1e400,-1E+400,2e308,1.8e308,0.001e312,0.001e311,1e-400,0e999])",
       R"([1.7976931348623157e308,-1.7976931348623157e308,1.7976931348623157e308,1.7976931348623157e308,)"
       R"(1.7976931348623157e308,0.001e311,1e-400,0e999])"},
      // Text is left alone, escapes included.
      {R"({"t":"1e400 \" 18446744073709551616","n":1e400})", R"({"t":"1e400 \" 18446744073709551616","n":1.7976931348623157e308})"},
      {R"({"n":1e99999999999999999999999})", R"({"n":1.7976931348623157e308})"},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool replaced = kelpa::sessions::logs::saturate_out_of_range_numbers(c.in, out);
    // The return value tells whether anything was replaced; values exactly at the limits must give
    // false.
    EXPECT_EQ(replaced, c.out.has_value()) << c.in;
    // Without a replacement the output string is not examined, so callers should go by the return
    // value and use their input.
    if (c.out) {
      // Compared as text, so everything around the replaced numbers has to come through unchanged.
      EXPECT_EQ(out, *c.out) << c.in;
    }
  }
}

}  // namespace
