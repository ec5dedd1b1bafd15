/*
 * Compares two configurations by decoding both under one context and matching the decoded items
 * instead of the bare numbers. DiffEntries pairs identity items by position and record items by
 * their head text, then sweeps for differing records that no item has covered. DiffLine turns an
 * entry into text, falling back on raw values when both texts agree.
 */
#include "config/record_diff.h"

#include <cstdio>
#include <map>

#include "config/record_describe.h"

namespace marvolen {
namespace {

std::vector<DescribedItem> DescribeAll(const ConfigRecordSet& set, const ConfigContext& ctx) {
  std::vector<DescribedItem> out = DescribeRecordItems(set, ctx);
  // The loop keeps the returned temporary alive, so its items can be moved out. Opaque records
  // thus follow the interpreted ones.
  for (DescribedItem& item : DescribeOtherRecordItems(set)) out.push_back(std::move(item));
  return out;
}

}  // namespace

DiffScope DiffScope::All() {
  DiffScope scope;
  scope.records.set();
  return scope;
}

// Numbers outside the record range are dropped, and an empty list gives a scope that compares
// nothing.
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
    const std::vector<DescribedItem> a = DescribeIdentityItems(before);
    const std::vector<DescribedItem> b = DescribeIdentityItems(after);
    // Pairing by index relies on both sets yielding the same fields in the same order.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      // The record sum follows the records; their own lines show what changed.
      if (a[i].name == "RecordSum") continue;
      if (a[i].text == b[i].text) continue;
      DiffEntry e;
      e.identity = true;
      e.head = ItemHeadText(a[i]);
      e.name = a[i].name;
      e.before = a[i].text;
      e.after = b[i].text;
      entries.push_back(std::move(e));
    }
  }

  // The range check must come first, since bitset::test throws on a bad index.
  auto differs = [&](int n) {
    return n >= 0 && n < kRecordCount && scope.records.test(static_cast<std::size_t>(n)) && before[n] != after[n];
  };
  std::bitset<kRecordCount> shown;
  std::map<std::string, std::string> textAfter;
  // Heads are the keys; for a repeated head emplace keeps the first text.
  for (const DescribedItem& d : DescribeAll(after, ctx)) textAfter.emplace(ItemHeadText(d), d.text);
  for (const DescribedItem& d : DescribeAll(before, ctx)) {
    bool changed = false;
    // One differing record in scope reports the whole item: if only 57 of {1, 57} changed, the
    // entry still carries both.
    for (int n : d.records) changed = changed || differs(n);
    if (!changed) continue;
    // Marks the item's unchanged records too, so the sweep below cannot repeat any of them.
    for (int n : d.records) shown.set(static_cast<std::size_t>(n));
    DiffEntry e;
    e.head = ItemHeadText(d);
    e.name = d.name == kOpaqueRecordName ? std::string() : d.name;
    e.records = d.records;
    e.before = d.text;
    const auto it = textAfter.find(e.head);
    // The text stays empty when decoding `after` gives no item with this head.
    e.after = it == textAfter.end() ? std::string() : it->second;
    e.beforeRaw = Values(before, d.records);
    e.afterRaw = Values(after, d.records);
    entries.push_back(std::move(e));
  }
  // A differing record that no line names (a line the context leaves out).
  for (int n = 0; n < kRecordCount; ++n) {
    // Also catches a record that only an item of `after` names, since `shown` is filled from
    // `before`. These entries come last, out of record order.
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
  // Identity entries have no raw values, but DiffEntries makes them only for unequal texts, so
  // they return here.
  if (e.before != e.after) return head + ": " + e.before + " -> " + e.after;
  // Two values that decode to the same text: the raw values show the change.
  auto raw = [](const std::vector<std::uint16_t>& values) {
    std::string s;
    for (std::uint16_t v : values) {
      char buf[16];
      // A pair reads "0x0005 0x0000", low or high first as the item lists its records.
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
