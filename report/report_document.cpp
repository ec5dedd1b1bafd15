/*
 * Builds report blocks: each helper starts from a default block, sets its kind and fills the
 * member that belongs to that kind, leaving the others empty. Arguments are taken by value and
 * moved in, so a caller can hand over large tables or sample lists without copying.
 */
#include "report/report_document.h"

namespace marvolen {

ReportBlock FieldsBlock(std::vector<std::pair<std::string, std::string>> items,
                        std::string caption) {
  ReportBlock b;
  b.kind = ReportBlock::Kind::Fields;
  b.caption = std::move(caption);
  b.fields.items = std::move(items);
  return b;
}

ReportBlock TableBlock(ReportTable table, std::string caption) {
  ReportBlock b;
  b.kind = ReportBlock::Kind::Table;
  b.caption = std::move(caption);
  b.table = std::move(table);
  return b;
}

ReportBlock TextBlock(std::vector<std::string> lines, std::string caption) {
  ReportBlock b;
  b.kind = ReportBlock::Kind::Text;
  b.caption = std::move(caption);
  b.lines = std::move(lines);
  return b;
}

ReportBlock ChartBlock(ReportChart chart, std::string caption) {
  ReportBlock b;
  b.kind = ReportBlock::Kind::Chart;
  b.caption = std::move(caption);
  b.chart = std::move(chart);
  return b;
}

}  // namespace marvolen
