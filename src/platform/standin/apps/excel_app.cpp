#include "platform/standin/apps/excel_app.h"

#include <algorithm>

#include "platform/standin/apps/document_app.h"
#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

using office::bad_index;
using office::disconnected;
using office::list_of;
using office::position_of;

constexpr const char* kWorkbooks = "workbooks";

bool in_protected_view(const Json& wb) {
  auto p = wb.find("protected_view");
  return p != wb.end() && p->is_boolean() && p->get<bool>();
}

std::vector<const Json*> workbooks_where(const Json& inst, bool protected_view) {
  std::vector<const Json*> out;
  for (const auto& w : list_of(inst, kWorkbooks))
    if (w.is_object() && in_protected_view(w) == protected_view) out.push_back(&w);
  return out;
}

bool is_cell_node(const Json& v) {
  return v.is_object() && (v.contains("value") || v.contains("faults"));
}

std::shared_ptr<ModelObject> application_of(const std::string& instance_id);

class WorkbookObject : public ModelObject {
 public:
  WorkbookObject(std::string instance_id, std::string wb_id)
      : ModelObject(std::move(instance_id)), wb_id_(std::move(wb_id)) {}
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? office::find_node(*inst, kWorkbooks, wb_id_) : nullptr;
  }

 protected:
  const Json& workbook(const ModelContext& ctx) const {
    const Json* w = office::find_node(instance(ctx), kWorkbooks, wb_id_);
    if (!w) disconnected();
    return *w;
  }
  std::string wb_id_;
};

// An object of one sheet (by position): the sheet's faults are its own.
class SheetObject : public WorkbookObject {
 public:
  SheetObject(std::string instance_id, std::string wb_id, std::size_t sheet)
      : WorkbookObject(std::move(instance_id), std::move(wb_id)), sheet_(sheet) {}
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* w = WorkbookObject::state_node(ctx);
    if (!w) return nullptr;
    const Json& sheets = list_of(*w, "sheets");
    return sheet_ < sheets.size() ? &sheets[sheet_] : nullptr;
  }

 protected:
  const Json& sheet(const ModelContext& ctx) const {
    const Json& sheets = list_of(workbook(ctx), "sheets");
    if (sheet_ >= sheets.size()) disconnected();
    return sheets[sheet_];
  }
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
  std::size_t sheet_;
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
    if (r1_ == r2_ && c1_ == c2_) {
      const Json* w = WorkbookObject::state_node(ctx);
      const Json& sheets = w ? list_of(*w, "sheets") : list_of(Json(), "");
      if (sheet_ < sheets.size()) {
        const Json& r = list_of(sheets[sheet_], "cells");
        if (r1_ >= 1 && r1_ <= static_cast<std::int64_t>(r.size())) {
          const Json& cells = r[static_cast<std::size_t>(r1_ - 1)];
          if (cells.is_array() && c1_ >= 1 && c1_ <= static_cast<std::int64_t>(cells.size()) &&
              is_cell_node(cells[static_cast<std::size_t>(c1_ - 1)]))
            return &cells[static_cast<std::size_t>(c1_ - 1)];
        }
      }
    }
    return SheetObject::state_node(ctx);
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
      return ctx.object(std::make_shared<Range>(instance_id(), wb_id_, sheet_, r, c, r, c));
    }
    if (member == "Rows" || member == "Columns") {
      const bool rows = member == "Rows";
      const std::int64_t count = rows ? r2_ - r1_ + 1 : c2_ - c1_ + 1;
      if (args.empty())
        return ctx.object(
            std::make_shared<Lines>(instance_id(), wb_id_, sheet_, r1_, c1_, r2_, c2_, rows));
      const std::int64_t i = int_arg(args, 0);
      if (i < 1 || i > count) bad_index(args[0]);
      if (rows)
        return ctx.object(std::make_shared<Range>(instance_id(), wb_id_, sheet_, r1_ + i - 1, c1_,
                                                  r1_ + i - 1, c2_));
      return ctx.object(std::make_shared<Range>(instance_id(), wb_id_, sheet_, r1_, c1_ + i - 1,
                                                r2_, c1_ + i - 1));
    }
    if (member == "Value") {
      if (r1_ != r2_ || c1_ != c2_)
        throw AutomationError("Type mismatch. (a block of cells)", DISP_E_EXCEPTION_CODE);
      const Json* v = cell(ctx, r1_, c1_);
      if (!v) return {};
      if (is_cell_node(*v)) return v->contains("value") ? state_value((*v)["value"]) : AutoValue();
      return state_value(*v);
    }
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }

  std::int64_t r1_, c1_, r2_, c2_;
};

AutoValue Lines::get(ModelContext& ctx, const std::string& member,
                     const std::vector<AutoValue>& args) {
  Range block(instance_id(), wb_id_, sheet_, r1_, c1_, r2_, c2_);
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
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }

 private:
  AutoValue range(ModelContext& ctx, std::int64_t r1, std::int64_t c1, std::int64_t r2,
                  std::int64_t c2, bool empty_sheet) const {
    if (empty_sheet)
      return ctx.object(std::make_shared<EmptyUsedRange>(instance_id(), wb_id_, sheet_));
    return ctx.object(std::make_shared<Range>(instance_id(), wb_id_, sheet_, r1, c1, r2, c2));
  }

  // The used range of a sheet without cells: counts nothing.
  class EmptyUsedRange final : public SheetObject {
   public:
    using SheetObject::SheetObject;
    std::string type_name() const override { return "Range"; }
    AutoValue get(ModelContext& ctx, const std::string& member,
                  const std::vector<AutoValue>& args) override {
      if (member == "Count") return std::int64_t{0};
      return Range(instance_id(), wb_id_, sheet_, 1, 1, 1, 1).get(ctx, member, args);
    }
  };
};

class Sheets final : public WorkbookObject {
 public:
  using WorkbookObject::WorkbookObject;
  std::string type_name() const override { return "Sheets"; }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& sheets = list_of(workbook(ctx), "sheets");
    if (member == "Count") return static_cast<std::int64_t>(sheets.size());
    if (member == "Item") {
      AutoValue index = arg_or(args, 0);
      if (index.kind() == AutoValue::Kind::text) {
        for (std::size_t i = 0; i < sheets.size(); ++i)
          if (state_text(sheets[i], "name") == index.as_text()) return sheet_at(ctx, i);
        bad_index(index);
      }
      return sheet_at(ctx, position_of(index, sheets.size()));
    }
    unknown_member(member);
  }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (std::size_t i = 0; i < list_of(workbook(ctx), "sheets").size(); ++i)
      out.push_back(sheet_at(ctx, i));
    return out;
  }

 private:
  AutoValue sheet_at(ModelContext& ctx, std::size_t i) const {
    return ctx.object(std::make_shared<Worksheet>(instance_id(), wb_id_, i));
  }
};

class Workbook final : public WorkbookObject {
 public:
  using WorkbookObject::WorkbookObject;
  std::string type_name() const override { return "Workbook"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& w = workbook(ctx);
    if (member == "FullName") return state_text(w, "full_name");
    if (member == "Name") {
      std::string name = state_text(w, "name");
      return name.empty() ? office::last_segment(state_text(w, "full_name")) : name;
    }
    if (member == "BuiltinDocumentProperties") {
      auto props = office::make_document_properties(instance_id(), kWorkbooks, wb_id_);
      if (const AutoValue* index = office::index_argument(args))
        return ctx.object(props).item({*index});
      return ctx.object(props);
    }
    if (member == "WorkSheets" || member == "Worksheets" || member == "Sheets") {
      AutoValue sheets = ctx.object(std::make_shared<Sheets>(instance_id(), wb_id_));
      if (const AutoValue* index = office::index_argument(args)) return sheets.item({*index});
      return sheets;
    }
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }
};

class ProtectedViewWindow final : public WorkbookObject {
 public:
  using WorkbookObject::WorkbookObject;
  std::string type_name() const override { return "ProtectedViewWindow"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    workbook(ctx);
    if (member == "Workbook") return ctx.object(std::make_shared<Workbook>(instance_id(), wb_id_));
    unknown_member(member);
  }
};

class Workbooks final : public ModelObject {
 public:
  using ModelObject::ModelObject;
  std::string type_name() const override { return "Workbooks"; }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const auto books = workbooks_where(instance(ctx), false);
    if (member == "Count") return static_cast<std::int64_t>(books.size());
    if (member == "Item")
      return ctx.object(std::make_shared<Workbook>(
          instance_id(), document_id_of(*books[position_of(arg_or(args, 0), books.size())])));
    unknown_member(member);
  }
};

class Application final : public ModelObject {
 public:
  using ModelObject::ModelObject;
  std::string type_name() const override { return "Application"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& inst = instance(ctx);
    if (member == "Visible") return inst.contains("visible") ? state_value(inst["visible"]) : true;
    if (member == "Name") {
      std::string name = state_text(inst, "name");
      return name.empty() ? std::string("Microsoft Excel") : name;
    }
    if (member == "Workbooks") return ctx.object(std::make_shared<Workbooks>(instance_id()));
    if (member == "ActiveWorkbook") {
      const Json* w = nullptr;
      auto active = inst.find("active_workbook");
      if (active == inst.end()) {
        const auto books = workbooks_where(inst, false);
        w = books.empty() ? nullptr : books.front();
      } else if (active->is_string()) {
        w = office::find_node(inst, kWorkbooks, active->get<std::string>());
        if (w && in_protected_view(*w)) w = nullptr;
      }
      if (!w) return {};
      return ctx.object(std::make_shared<Workbook>(instance_id(), document_id_of(*w)));
    }
    if (member == "ActiveProtectedViewWindow") {
      const std::string id = state_text(inst, "active_protected_view_window");
      const Json* w = id.empty() ? nullptr : office::find_node(inst, kWorkbooks, id);
      if (!w || !in_protected_view(*w)) return {};
      return ctx.object(std::make_shared<ProtectedViewWindow>(instance_id(), id));
    }
    if (member == "Application" || member == "Parent")
      return ctx.object(std::make_shared<Application>(instance_id()));
    unknown_member(member);
  }
};

std::shared_ptr<ModelObject> application_of(const std::string& instance_id) {
  return std::make_shared<Application>(instance_id);
}

class ExcelAppModel final : public AppModel {
 public:
  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return application_of(instance_id);
  }
  std::vector<RotRegistration> running_objects(const ModelContext& ctx,
                                               const std::string& instance_id) const override {
    std::vector<RotRegistration> out;
    const Json* inst = ctx.find_instance(instance_id);
    if (!inst) return out;
    for (const auto& w : list_of(*inst, kWorkbooks)) {
      if (!w.is_object()) continue;
      if (auto rot = w.find("rot"); rot != w.end() && rot->is_boolean() && !rot->get<bool>())
        continue;
      std::string name = state_text(w, "rot_name");
      if (name.empty()) name = state_text(w, "full_name");
      const std::string id = document_id_of(w);
      out.push_back({id, name, std::make_shared<Workbook>(instance_id, id)});
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<const AppModel> make_excel_app_model() {
  return std::make_shared<ExcelAppModel>();
}

}  // namespace orvane::standin
