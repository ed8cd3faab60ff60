/*
 * Splits the stored projects into visible cards and hidden entries, fills the cards and totals
 * from one session summary over seven local days, and turns the result into JSON. The split has to
 * come first, because the summary is asked for the visible cards' ids. The JSON comes out either
 * as one tree or as text appended piece by piece; both take the stats and the unmatched sessions
 * from to_json_head, and their top-level keys have to stay in step.
 */
#include "queries/portfolio.h"

#include <array>
#include <utility>

#include "core/local_day.h"
#include "queries/session_rows.h"

namespace kelpa::queries::portfolio {

namespace {

using kelpa::queries::optional_json;

// A negative total becomes 0; a bare cast would turn -1 into the largest unsigned value.
std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

template <class T, class ToJson>
Json array_json(const std::vector<T>& items, ToJson&& to_json) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

// Today and the six local days before it. A day's start is its first local second, so the
// sparkline and today's figures cut the days where the heatmap and the charts do.
SummaryDays local_week_ending_at(std::int64_t now_ms) {
  const std::int64_t today = local_day::day_of(local_day::seconds_of_ms(now_ms));
  SummaryDays days;
  // Slot 0 is six days back and slot 6 is today: with today as day 20000, the starts run from day
  // 19994 to day 20000. Each start is looked up by day number, since stepping back 86,400 seconds
  // would miss midnight across a 23- or 25-hour day.
  for (std::size_t i = 0; i < days.starts.size(); ++i) {
    days.starts[i] = local_day::start_of(today - 6 + static_cast<std::int64_t>(i)) * 1000;
  }
  days.end = now_ms;
  return days;
}

}  // namespace

// The sparkline and the weekly sum stay empty here; load_portfolio fills them once the summary is
// read.
PortfolioProjectCardDto PortfolioProjectCardDto::from(store::project_repo::StoredProjectSnapshot p) {
  PortfolioProjectCardDto card;
  card.project = ProjectDetailDto::from(std::move(p));
  return card;
}

Json PortfolioProjectCardDto::to_json() const {
  Json j = Json::object();
  // The detail fields go into the card's own object, so a detail field named like either key set
  // below would be overwritten.
  project.write_json(j);
  j["sessionSparkline7d"] = array_json(session_sparkline_7d, [](const SessionSparklineDayDto& d) {
    Json e = Json::object();
    e["date"] = d.date;
    e["count"] = d.count;
    return e;
  });
  j["sessionsLast7d"] = sessions_last_7d;
  return j;
}

HiddenProjectDto HiddenProjectDto::from(store::project_repo::StoredProjectSnapshot p) {
  return {std::move(p.id), std::move(p.name), std::move(p.root_path), std::move(p.next_command)};
}

Json HiddenProjectDto::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["rootPath"] = root_path;
  j["nextCommand"] = next_command;
  return j;
}

RecentUnmatchedSessionDto RecentUnmatchedSessionDto::from(
    const UnmatchedSessionSummary& s) {
  return {s.id, std::string(sessions::source_text(s.source)), s.source_path, s.started_at};
}

Json RecentUnmatchedSessionDto::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["source"] = source;
  j["sourcePath"] = source_path;
  j["startedAt"] = optional_json(started_at);
  return j;
}

Json PortfolioDto::to_json_head() const {
  Json j = Json::object();
  Json s = Json::object();
  s["projectsTracked"] = stats.projects_tracked;
  s["activeMilestones"] = stats.active_milestones;
  s["sessionsToday"] = stats.sessions_today;
  s["tokensToday"] = stats.tokens_today;
  j["stats"] = std::move(s);
  Json u = Json::object();
  u["count"] = unmatched_sessions.count;
  u["label"] = unmatched_sessions.label;
  u["claudeCount"] = unmatched_sessions.claude_count;
  u["codexCount"] = unmatched_sessions.codex_count;
  u["recent"] = array_json(unmatched_sessions.recent, [](const auto& r) { return r.to_json(); });
  j["unmatchedSessions"] = std::move(u);
  return j;
}

Json PortfolioDto::to_json() const {
  Json head = to_json_head();
  Json j = Json::object();
  j["stats"] = std::move(head["stats"]);
  j["projects"] = array_json(projects, [](const auto& c) { return c.to_json(); });
  j["hiddenProjects"] = array_json(hidden_projects, [](const auto& h) { return h.to_json(); });
  j["unmatchedSessions"] = std::move(head["unmatchedSessions"]);
  return j;
}

void PortfolioDto::write_json(std::string& out, bool ascii) const {
  // Bytes that are not valid UTF-8 come out as the replacement character; the default handler
  // would throw with `out` half written.
  auto text = [&](const Json& j) { out += j.dump(-1, ' ', ascii, Json::error_handler_t::replace); };
  // One element's tree at a time; the separators are those of the compact dump.
  auto list = [&](const auto& items) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out += ',';
      first = false;
      text(item.to_json());
    }
    out += ']';
  };
  Json top = to_json_head();
  out += "{\"stats\":";
  text(top["stats"]);
  out += ",\"projects\":";
  list(projects);
  out += ",\"hiddenProjects\":";
  list(hidden_projects);
  out += ",\"unmatchedSessions\":";
  text(top["unmatchedSessions"]);
  out += '}';
}

Result<PortfolioDto> load_portfolio(store::Connection& conn, const std::set<std::string>& hidden,
                                    std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(auto snapshots, store::project_repo::list_projects_without_snapshot(conn));

  PortfolioDto out;
  for (auto& snapshot : snapshots) {
    // The id is tested before the snapshot is moved from. A hidden id that matches no stored
    // project adds no entry.
    if (hidden.count(snapshot.id)) {
      out.hidden_projects.push_back(HiddenProjectDto::from(std::move(snapshot)));
    } else {
      out.projects.push_back(PortfolioProjectCardDto::from(std::move(snapshot)));
    }
  }
  const SummaryDays days = local_week_ending_at(now_ms);
  std::vector<std::string> card_ids;
  for (const auto& card : out.projects) card_ids.push_back(card.project.id);

  KELPA_ASSIGN_OR_RETURN(auto summary, load_portfolio_session_summary(conn, card_ids, days));

  for (auto& card : out.projects) {
    // A project without an entry in the summary keeps seven zeros, so every card gets seven
    // points.
    std::array<std::int64_t, 7> counts{};
    if (auto it = summary.daily_counts_by_project.find(card.project.id);
        it != summary.daily_counts_by_project.end()) {
      counts = it->second;
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // Counts and starts share the day index, oldest first. Counts of 0, 2, 0, 0, 1, 0, 3 add up
      // to 6 for the week.
      card.session_sparkline_7d.push_back({std::to_string(days.starts[i]), counts[i]});
      card.sessions_last_7d += counts[i];
    }
    if (card.project.current_milestone_name) ++out.stats.active_milestones;
  }
  // Tracked projects and active milestones cover the visible cards alone, while today's sessions
  // and tokens also include hidden projects and unmatched sessions.
  out.stats.projects_tracked = out.projects.size();
  out.stats.sessions_today = non_negative(summary.sessions_today);
  out.stats.tokens_today = non_negative(summary.tokens_today);

  auto& unmatched = out.unmatched_sessions;
  unmatched.count = non_negative(summary.unmatched_total);
  unmatched.label = summary.unmatched_total <= 0
                        ? std::string("No unmatched sessions")
                        : std::to_string(unmatched.count) + " unmatched sessions";
  // These two can add up to less than the count, since a session with any other source is counted
  // in the total alone.
  unmatched.claude_count = summary.unmatched_claude;
  unmatched.codex_count = summary.unmatched_codex;
  for (const auto& s : summary.recent_unmatched) {
    unmatched.recent.push_back(RecentUnmatchedSessionDto::from(s));
  }
  return out;
}

}  // namespace kelpa::queries::portfolio
