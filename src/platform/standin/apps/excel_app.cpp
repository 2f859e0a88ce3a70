#include "platform/standin/apps/excel_app.h"

#include <algorithm>

#include "platform/standin/apps/document_app.h"
#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

using office::bad_index;
using office::disconnected;
using office::list_of;

constexpr const char* kWorkbooks = "workbooks";

// An object of one sheet (by position): the sheet's faults are its own.
class SheetObject : public office::DocumentPartObject {
 public:
  SheetObject(std::string instance_id, std::string wb_id, std::size_t sheet)
      : DocumentPartObject(std::move(instance_id), kWorkbooks, std::move(wb_id), "sheets", sheet,
                           false) {}

 protected:
  const Json& sheet(const ModelContext& ctx) const { return part(ctx); }
  const Json& rows(const ModelContext& ctx) const { return list_of(sheet(ctx), "cells"); }
  // The used block: rows and the longest row.
  std::pair<std::int64_t, std::int64_t> used_size(const ModelContext& ctx) const {
    const Json& r = rows(ctx);
    std::size_t cols = 0;
    for (const auto& row : r) cols = std::max(cols, row.is_array() ? row.size() : 0);
    if (cols == 0) return {0, 0};
    return {static_cast<std::int64_t>(r.size()), static_cast<std::int64_t>(cols)};
  }
  // The state of cell (row, column), 1-based; null when nothing is there.
  const Json* cell(const ModelContext& ctx, std::int64_t row, std::int64_t col) const {
    const Json& r = rows(ctx);
    if (row < 1 || col < 1 || row > static_cast<std::int64_t>(r.size())) return nullptr;
    const Json& cells = r[static_cast<std::size_t>(row - 1)];
    if (!cells.is_array() || col > static_cast<std::int64_t>(cells.size())) return nullptr;
    return &cells[static_cast<std::size_t>(col - 1)];
  }
};

std::int64_t int_arg(const std::vector<AutoValue>& args, std::size_t i) {
  AutoValue v = arg_or(args, i);
  if (v.is_empty())
    throw AutomationError("Invalid number of parameters.", DISP_E_BADPARAMCOUNT_CODE);
  return v.as_int();
}

// Range.Rows / Range.Columns of a block: Count, and Item(i) as the i-th row or column.
class Lines final : public SheetObject {
 public:
  Lines(std::string instance_id, std::string wb_id, std::size_t sheet, std::int64_t r1,
        std::int64_t c1, std::int64_t r2, std::int64_t c2, bool rows)
      : SheetObject(std::move(instance_id), std::move(wb_id), sheet),
        r1_(r1),
        c1_(c1),
        r2_(r2),
        c2_(c2),
        rows_(rows) {}
  std::string type_name() const override { return "Range"; }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override;

 private:
  std::int64_t r1_, c1_, r2_, c2_;
  bool rows_;
};

// A block of cells of a sheet, rows r1..r2 and columns c1..c2 (1-based, inclusive).
class Range final : public SheetObject {
 public:
  Range(std::string instance_id, std::string wb_id, std::size_t sheet, std::int64_t r1,
        std::int64_t c1, std::int64_t r2, std::int64_t c2)
      : SheetObject(std::move(instance_id), std::move(wb_id), sheet),
        r1_(r1),
        c1_(c1),
        r2_(r2),
        c2_(c2) {}

  std::string type_name() const override { return "Range"; }
  std::string default_member() const override { return "Item"; }
  // A single cell given as a node has its own faults.
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* sheet_node = SheetObject::state_node(ctx);
    if (sheet_node && r1_ == r2_ && c1_ == c2_) {
      const Json& r = list_of(*sheet_node, "cells");
      if (r1_ >= 1 && r1_ <= static_cast<std::int64_t>(r.size())) {
        const Json& cells = r[static_cast<std::size_t>(r1_ - 1)];
        if (cells.is_array() && c1_ >= 1 && c1_ <= static_cast<std::int64_t>(cells.size()) &&
            office::is_value_node(cells[static_cast<std::size_t>(c1_ - 1)]))
          return &cells[static_cast<std::size_t>(c1_ - 1)];
      }
    }
    return sheet_node;
  }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    sheet(ctx);
    if (member == "Row") return r1_;
    if (member == "Column") return c1_;
    if (member == "Count") return (r2_ - r1_ + 1) * (c2_ - c1_ + 1);
    if (member == "Cells" || member == "Item") {
      if (args.empty()) return ctx.object(std::make_shared<Range>(*this));
      const std::int64_t r = r1_ + int_arg(args, 0) - 1;
      const std::int64_t c = c1_ + int_arg(args, 1) - 1;
      return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, index_, r, c, r, c));
    }
    if (member == "Rows" || member == "Columns") {
      const bool rows = member == "Rows";
      const std::int64_t count = rows ? r2_ - r1_ + 1 : c2_ - c1_ + 1;
      if (args.empty())
        return ctx.object(
            std::make_shared<Lines>(instance_id(), doc_id_, index_, r1_, c1_, r2_, c2_, rows));
      const std::int64_t i = int_arg(args, 0);
      if (i < 1 || i > count) bad_index(args[0]);
      if (rows)
        return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, index_, r1_ + i - 1, c1_,
                                                  r1_ + i - 1, c2_));
      return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, index_, r1_, c1_ + i - 1,
                                                r2_, c1_ + i - 1));
    }
    if (member == "Value") {
      if (r1_ != r2_ || c1_ != c2_)
        throw AutomationError("Type mismatch. (a block of cells)", DISP_E_EXCEPTION_CODE);
      const Json* v = cell(ctx, r1_, c1_);
      return v ? office::entry_value(*v) : AutoValue();
    }
    if (member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }

  std::int64_t r1_, c1_, r2_, c2_;
};

AutoValue Lines::get(ModelContext& ctx, const std::string& member,
                     const std::vector<AutoValue>& args) {
  Range block(instance_id(), doc_id_, index_, r1_, c1_, r2_, c2_);
  if (member == "Count") return rows_ ? r2_ - r1_ + 1 : c2_ - c1_ + 1;
  if (member == "Item") return block.get(ctx, rows_ ? "Rows" : "Columns", args);
  unknown_member(member);
}

class Worksheet final : public SheetObject {
 public:
  using SheetObject::SheetObject;
  std::string type_name() const override { return "Worksheet"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& s = sheet(ctx);
    if (member == "Name") return state_text(s, "name");
    if (member == "Visible") {
      auto v = s.find("visible");
      return v == s.end() ? AutoValue(std::int64_t{-1}) : state_value(*v);
    }
    if (member == "UsedRange") {
      auto [rows, cols] = used_size(ctx);
      // An empty sheet's used range is its first cell.
      return range(ctx, 1, 1, std::max<std::int64_t>(rows, 1), std::max<std::int64_t>(cols, 1),
                   rows == 0);
    }
    if (member == "Cells") {
      if (args.empty()) return range(ctx, 1, 1, 1048576, 16384, false);
      const std::int64_t r = int_arg(args, 0), c = int_arg(args, 1);
      return range(ctx, r, c, r, c, false);
    }
    if (member == "Range") {
      if (args.size() != 2 || !args[0].is_object() || !args[1].is_object())
        throw AutomationError("Invalid number of parameters.", DISP_E_BADPARAMCOUNT_CODE);
      const std::int64_t r1 = args[0].get("Row").as_int(), c1 = args[0].get("Column").as_int();
      const std::int64_t r2 = args[1].get("Row").as_int(), c2 = args[1].get("Column").as_int();
      return range(ctx, std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2),
                   false);
    }
    if (member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }

 private:
  AutoValue range(ModelContext& ctx, std::int64_t r1, std::int64_t c1, std::int64_t r2,
                  std::int64_t c2, bool empty_sheet) const {
    if (empty_sheet)
      return ctx.object(std::make_shared<EmptyUsedRange>(instance_id(), doc_id_, index_));
    return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, index_, r1, c1, r2, c2));
  }

  // The used range of a sheet without cells: counts nothing.
  class EmptyUsedRange final : public SheetObject {
   public:
    using SheetObject::SheetObject;
    std::string type_name() const override { return "Range"; }
    AutoValue get(ModelContext& ctx, const std::string& member,
                  const std::vector<AutoValue>& args) override {
      if (member == "Count") return std::int64_t{0};
      return Range(instance_id(), doc_id_, index_, 1, 1, 1, 1).get(ctx, member, args);
    }
  };
};

class Sheets final : public office::PositionalCollection<office::DocumentNodeObject> {
 public:
  Sheets(std::string instance_id, std::string wb_id)
      : PositionalCollection(std::move(instance_id), kWorkbooks, std::move(wb_id)) {}
  std::string type_name() const override { return "Sheets"; }

 private:
  std::size_t count(const ModelContext& ctx) const override {
    return list_of(doc(ctx), "sheets").size();
  }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return ctx.object(std::make_shared<Worksheet>(instance_id(), doc_id_, i));
  }
  AutoValue member_named(ModelContext& ctx, const AutoValue& name) const override {
    const Json& sheets = list_of(doc(ctx), "sheets");
    for (std::size_t i = 0; i < sheets.size(); ++i)
      if (state_text(sheets[i], "name") == name.as_text()) return member_at(ctx, i);
    bad_index(name);
  }
};

class Workbook final : public office::OfficeDocument {
 public:
  Workbook(std::string instance_id, std::string wb_id)
      : OfficeDocument(std::move(instance_id), kWorkbooks, std::move(wb_id), "Workbook",
                       "BuiltinDocumentProperties") {}

 private:
  AutoValue own_member(ModelContext& ctx, const Json&, const std::string& member,
                       const std::vector<AutoValue>& args) override {
    if (member == "WorkSheets" || member == "Worksheets" || member == "Sheets")
      return office::collection_or_item(ctx, std::make_shared<Sheets>(instance_id(), doc_id_),
                                        args);
    unknown_member(member);
  }
};

const office::DocumentListTraits kWorkbooksList{.type = "Workbooks", .protected_view = false};

struct ExcelModel {
  using document_type = Workbook;
  static constexpr const char* key = kWorkbooks;
  // Visible cannot be set here.
  static inline const office::ApplicationTraits application{.product_name = "Microsoft Excel",
                                                            .visible = true};
  static constexpr const char* documents_member = "Workbooks";
  static constexpr const office::DocumentListTraits& documents = kWorkbooksList;
  static constexpr const office::DocumentListTraits* protected_view_windows = nullptr;
  static constexpr const char* active_member = "ActiveWorkbook";
  static constexpr const char* active_key = "active_workbook";
  static constexpr const char* no_active_document = nullptr;
  // Excel's Protected View window gives its workbook only.
  static constexpr const char* window_document = "Workbook";
  static constexpr bool window_application = false;
};
using Application = office::OfficeApplication<ExcelModel>;

}  // namespace

std::shared_ptr<const AppModel> make_excel_app_model() {
  return std::make_shared<office::DocumentAppModel<Application, Workbook>>(kWorkbooks);
}

}  // namespace orvane::standin
