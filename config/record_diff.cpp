#include "config/record_diff.h"

#include <cstdio>
#include <map>

#include "config/record_describe.h"

namespace marvolen {
namespace {

// A described line split into its head ("BatteryLowTime (30)") and its text, with the record
// numbers named in the head.
struct Described {
  std::string head;
  std::string text;
  std::vector<int> records;
};

// Parses "Name (30): text", "Name (1, 57): text" and "Record 12: text".
Described Split(const std::string& line) {
  Described d;
  const std::size_t colon = line.find(": ");
  d.head = colon == std::string::npos ? line : line.substr(0, colon);
  d.text = colon == std::string::npos ? std::string() : line.substr(colon + 2);
  const std::size_t open = d.head.rfind('(');
  std::string numbers;
  if (open != std::string::npos && d.head.back() == ')') {
    numbers = d.head.substr(open + 1, d.head.size() - open - 2);
  } else if (d.head.rfind("Record ", 0) == 0) {
    numbers = d.head.substr(7);
  }
  int value = -1;
  for (char c : numbers + ",") {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (c == ',') {
      if (value >= 0 && value < kRecordCount) d.records.push_back(value);
      value = -1;
    }
  }
  return d;
}

std::vector<Described> DescribeAll(const ConfigRecordSet& set, const ConfigContext& ctx) {
  std::vector<Described> out;
  for (const std::string& line : DescribeRecords(set, ctx)) out.push_back(Split(line));
  for (const std::string& line : DescribeOtherRecords(set)) out.push_back(Split(line));
  return out;
}

}  // namespace

DiffScope DiffScope::All() {
  DiffScope scope;
  scope.records.set();
  return scope;
}

DiffScope DiffScope::Records(const std::vector<int>& records) {
  DiffScope scope;
  scope.identity = false;
  for (int n : records)
    if (n >= 0 && n < kRecordCount) scope.records.set(static_cast<std::size_t>(n));
  return scope;
}

ConfigContext ContextOfSet(const ConfigRecordSet& set) {
  ConfigContext ctx;
  ctx.ProductKind = ProductKindOfIdentity(set.identity);
  ctx.ModelSeries = SeriesOfModelCode(ModelCodeOf(set)).value_or(0);
  ctx.NominalBatteryVoltage = set[BatteryVoltage];
  return ctx;
}

namespace {

// "BatteryLowTime (30)" -> "BatteryLowTime"; "Record 12" (a record without a name) -> "".
std::string NameOfHead(const std::string& head) {
  if (head.rfind("Record ", 0) == 0) return {};
  const std::size_t open = head.rfind(" (");
  return open == std::string::npos || head.back() != ')' ? head : head.substr(0, open);
}

std::vector<std::uint16_t> Values(const ConfigRecordSet& set, const std::vector<int>& records) {
  std::vector<std::uint16_t> out;
  for (int n : records) out.push_back(set[n]);
  return out;
}

}  // namespace

std::vector<DiffEntry> DiffEntries(const ConfigRecordSet& before, const ConfigRecordSet& after,
                                   const ConfigContext& ctx, const DiffScope& scope) {
  std::vector<DiffEntry> entries;
  if (scope.identity) {
    const std::vector<std::string> a = DescribeIdentity(before);
    const std::vector<std::string> b = DescribeIdentity(after);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const Described da = Split(a[i]);
      // The record sum follows the records; their own lines show what changed.
      if (da.head == "RecordSum") continue;
      if (a[i] == b[i]) continue;
      DiffEntry e;
      e.identity = true;
      e.head = da.head;
      e.name = da.head;
      e.before = da.text;
      e.after = Split(b[i]).text;
      entries.push_back(std::move(e));
    }
  }

  auto differs = [&](int n) {
    return scope.records.test(static_cast<std::size_t>(n)) && before[n] != after[n];
  };
  std::bitset<kRecordCount> shown;
  const std::vector<Described> a = DescribeAll(before, ctx);
  std::map<std::string, std::string> textAfter;
  for (const Described& d : DescribeAll(after, ctx)) textAfter.emplace(d.head, d.text);
  for (const Described& d : a) {
    bool changed = false;
    for (int n : d.records) changed = changed || differs(n);
    if (!changed) continue;
    for (int n : d.records) shown.set(static_cast<std::size_t>(n));
    const auto it = textAfter.find(d.head);
    DiffEntry e;
    e.head = d.head;
    e.name = NameOfHead(d.head);
    e.records = d.records;
    e.before = d.text;
    e.after = it == textAfter.end() ? std::string() : it->second;
    e.beforeRaw = Values(before, d.records);
    e.afterRaw = Values(after, d.records);
    entries.push_back(std::move(e));
  }
  // A differing record that no line names (a line the context leaves out).
  for (int n = 0; n < kRecordCount; ++n) {
    if (!differs(n) || shown.test(static_cast<std::size_t>(n))) continue;
    char buf[40];
    DiffEntry e;
    e.head = "Record " + std::to_string(n);
    e.records = {n};
    std::snprintf(buf, sizeof buf, "%u (0x%04X)", before[n], before[n]);
    e.before = buf;
    std::snprintf(buf, sizeof buf, "%u (0x%04X)", after[n], after[n]);
    e.after = buf;
    e.beforeRaw = {before[n]};
    e.afterRaw = {after[n]};
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string DiffLine(const DiffEntry& e) {
  const std::string& head = e.head;
  if (e.before != e.after) return head + ": " + e.before + " -> " + e.after;
  // Two values that decode to the same text: the raw values show the change.
  auto raw = [](const std::vector<std::uint16_t>& values) {
    std::string s;
    for (std::uint16_t v : values) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%s0x%04X", s.empty() ? "" : " ", v);
      s += buf;
    }
    return s;
  };
  return head + ": " + e.before + " (" + raw(e.beforeRaw) + ") -> " + e.after + " (" +
         raw(e.afterRaw) + ")";
}

std::vector<std::string> DiffConfigurations(const ConfigRecordSet& before, const ConfigRecordSet& after,
                                            const ConfigContext& ctx, const DiffScope& scope) {
  std::vector<std::string> lines;
  for (const DiffEntry& e : DiffEntries(before, after, ctx, scope)) lines.push_back(DiffLine(e));
  return lines;
}

}  // namespace marvolen
