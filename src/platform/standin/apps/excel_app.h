#pragma once

// The stand-in Excel ("Excel.Application", model "excel").
//
// Instance state: {"id", "visible" (default true), "name" (default "Microsoft Excel"),
//                  "workbooks": [...],
//                  "active_workbook" (a workbook id; null: none; absent: the first workbook that
//                                     is not in Protected View),
//                  "active_protected_view_window" (id of a workbook in Protected View)}
// Workbook state: {"id" (default: the full name), "full_name", "name", "properties" (as in
//                  office_common.h), "protected_view", "faults",
//                  "sheets": [{"name", "visible" (-1 visible, 0 hidden, 2 very hidden; default
//                              -1), "cells": [[value, ...], ...] (rows from A1; a value is a
//                              state value or a cell node {"value": v, "faults": {...}}),
//                              "faults"}]}
// The used range is the block from A1 to the last row and the longest row of "cells".

#include <memory>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* EXCEL_APP_MODEL = "excel";
inline constexpr const char* EXCEL_PROG_ID = "Excel.Application";

std::shared_ptr<const AppModel> make_excel_app_model();

}  // namespace orvane::standin
