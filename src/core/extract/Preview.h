#pragma once

#include "extract/Extraction.h"

#include <optional>

namespace korvesta {

struct PreviewResult
{
    QString text;        // for 测试结果
    SampleLabels labels; // the labels after the preview
};

// The numbered cells of row 1 (of a JSON source: its first element, "[i]key:value") and the
// sample labels from it; labels whose index box is empty
// keep what they showed before (except the value label).
// 序号测试
// A month and day alone are read as of today's year.
PreviewResult previewFirstRow(const RowRule& rule, const QString& sourceText, const SampleLabels& before,
                       const StockLookup& lookup, const QDate& today);

// A status line beside a separator box: black when ok, dark red otherwise.
struct StatusLine
{
    QString text;
    bool ok = false;
    bool operator==(const StatusLine&) const = default;
};

// Change handling of the separator boxes; nullopt leaves the status line as it is.
std::optional<StatusLine> listSeparatorStatus(const RowRule& rule, const QString& shownText);
std::optional<StatusLine> dataSeparatorStatus(const RowRule& rule, const QString& shownText);

// Change handling of an index box (boxName: 代码序号, 时间序号, 字符串序号 or 数值序号).
struct IndexCheck
{
    enum class Panel { Unchanged, Show, Hide };
    Panel panel = Panel::Unchanged;
    QString panelMessage;                      // for Label6 when shown
    std::optional<StatusLine> dataSeparator;   // new text of the data separator status
    bool runPreview = false;
};
IndexCheck checkIndexBox(const QString& boxName, const QString& boxText, const RowRule& rule,
                         const QString& shownText);

} // namespace korvesta
