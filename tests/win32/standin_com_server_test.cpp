// The stand-in applications served through COM (programs/standin_com_server.exe), reached through
// the automation backend as the content worker reaches a real application: the active object and
// the running object table follow the session's state files as they change; collections, default
// members, enumeration and parameterised properties cross IDispatch; a model's failure arrives
// with its message and code; an object handed back as an argument is the server's own again; and
// CoCreateInstance does what the model says.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "utils/json_text.h"
#include "win32/support/com_server_tests.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;

using test::error_code_of;

constexpr std::int32_t EXCEPTION = static_cast<std::int32_t>(DISP_E_EXCEPTION);
constexpr std::int32_t UNKNOWN_NAME = static_cast<std::int32_t>(DISP_E_UNKNOWNNAME);
constexpr std::int32_t UNAVAILABLE = static_cast<std::int32_t>(MK_E_UNAVAILABLE);
constexpr std::int32_t DISCONNECTED = static_cast<std::int32_t>(RPC_E_DISCONNECTED);
// An application-defined code, as Excel raises its own.
constexpr std::int64_t BUSY = 0x800AC472;

const char* const BUDGET = "C:\\Users\\Dana\\Documents\\Budget 2026.xlsx";
const char* const RATES = "C:\\Users\\Dana\\Documents\\Rates.xlsx";

Json workbook(const std::string& id, const std::string& full_name) {
  return {{"id", id},
          {"full_name", full_name},
          {"sheets",
           Json::array({{{"name", "Q1"},
                         {"cells",
                          Json::array({Json::array({"Item", "Amount"}), Json::array({"Rent", 1200}),
                                       Json::array({"Travel", 340.5})})}},
                        {{"name", "Q2"}, {"cells", Json::array({Json::array({"Item"})})}}})}};
}

// Excel with these workbooks open, the first one active.
Json excel(const std::vector<Json>& workbooks) {
  Json state = {{"version", 1}, {"instances", Json::array({{{"id", "main"}, {"visible", true}}})}};
  state["instances"][0]["workbooks"] = workbooks;
  if (!workbooks.empty()) state["instances"][0]["active_workbook"] = workbooks.front()["id"];
  return state;
}

// One server for the whole program, on a session folder of its own.
class StandinServer final : public test::ComServers {
 public:
  static inline test::TempFolder* folder = nullptr;

  void SetUp() override {
    folder = new test::TempFolder();
    std::filesystem::create_directories(folder->path() / "com");
    start(L"standin_com_server.exe", {folder->path().wstring()});
  }
  void TearDown() override {
    ComServers::TearDown();
    delete folder;
    folder = nullptr;
  }
};
testing::Environment* const standin_server = testing::AddGlobalTestEnvironment(new StandinServer);

class StandinComServerTest : public test::ComServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ComServerTest::SetUp());
    // Each test starts from a session where nothing runs.
    for (const auto& e : std::filesystem::directory_iterator(dir() / "com"))
      std::filesystem::remove(e.path());
    ASSERT_TRUE(test::wait_until(
        [&] {
          return error_code_of([&] { runtime_->get_active_object("Excel.Application"); }) ==
                     UNAVAILABLE &&
                 runtime_->running_object_names().empty();
        },
        10s));
  }

  static std::filesystem::path dir() { return StandinServer::folder->path(); }

  void write(const std::string& prog_id, const Json& state) {
    const auto file = dir() / "com" / (prog_id + ".json");
    const auto temp = file.string() + ".tmp";
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << state.dump();
    std::filesystem::rename(temp, file);
  }
  void remove(const std::string& prog_id) {
    std::filesystem::remove(dir() / "com" / (prog_id + ".json"));
  }

  // The active object once the server has registered it (it looks at the files four times a
  // second).
  AutoObject active(const std::string& prog_id) {
    AutoObject found;
    test::wait_until(
        [&] {
          try {
            found = runtime_->get_active_object(prog_id);
          } catch (const AutomationError&) {
          }
          return static_cast<bool>(found);
        },
        10s);
    return found;
  }
  bool in_table(const std::string& name) {
    const auto names = runtime_->running_object_names();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  bool table_becomes(const std::string& name, bool present) {
    return test::wait_until([&] { return in_table(name) == present; }, 10s);
  }
};

// Nothing is active before the state says an instance runs; then the application is, with its
// workbooks in the running object table under their full names; a workbook closed in the state
// leaves the table, and one opened enters it; the instance gone, nothing is active any more.
TEST_F(StandinComServerTest, RegistrationsFollowTheStateFiles) {
  EXPECT_EQ(error_code_of([&] { runtime_->get_active_object("Excel.Application"); }), UNAVAILABLE);

  write("Excel.Application", excel({workbook("budget", BUDGET)}));
  const AutoObject app = active("Excel.Application");
  ASSERT_TRUE(app);
  EXPECT_EQ(app.get("ActiveWorkbook").get("FullName").as_text(), BUDGET);
  ASSERT_TRUE(table_becomes(BUDGET, true));
  EXPECT_EQ(runtime_->bind_running_object(BUDGET).get("Name").as_text(), "Budget 2026.xlsx");

  write("Excel.Application", excel({workbook("rates", RATES)}));
  EXPECT_TRUE(table_becomes(RATES, true));
  EXPECT_TRUE(table_becomes(BUDGET, false));
  // The object handed out before sees the state as it is now.
  EXPECT_EQ(app.get("ActiveWorkbook").get("FullName").as_text(), RATES);

  remove("Excel.Application");
  EXPECT_TRUE(test::wait_until(
      [&] {
        return error_code_of([&] { runtime_->get_active_object("Excel.Application"); }) ==
               UNAVAILABLE;
      },
      10s));
  EXPECT_TRUE(table_becomes(RATES, false));
}

// What a reader walks crosses IDispatch as the model answers it: a count, an item by position
// and by the default member, the members of a collection in order (or the model's refusal), a
// parameterised property, numbers of either kind, and the same member under another spelling the
// model knows.
TEST_F(StandinComServerTest, MembersCollectionsAndValuesCrossIDispatch) {
  write("Excel.Application", excel({workbook("budget", BUDGET), workbook("rates", RATES)}));
  const AutoObject app = active("Excel.Application");
  ASSERT_TRUE(app);
  const AutoValue workbooks = app.get("Workbooks");
  EXPECT_EQ(workbooks.get("Count").as_int(), 2);
  EXPECT_EQ(workbooks.call("Item", {AutoValue(2)}).get("FullName").as_text(), RATES);
  EXPECT_EQ(workbooks.item({AutoValue(1)}).get("FullName").as_text(), BUDGET);
  // Excel's Workbooks cannot be enumerated in the model, its Worksheets can.
  EXPECT_EQ(error_code_of([&] { workbooks.enumerate(); }), UNKNOWN_NAME);
  std::vector<std::string> names;
  for (const auto& sheet : app.get("ActiveWorkbook").get("Worksheets").enumerate())
    names.push_back(sheet.get("Name").as_text());
  EXPECT_EQ(names, (std::vector<std::string>{"Q1", "Q2"}));

  const AutoValue sheet = app.get("ActiveWorkbook").get("Worksheets").item({AutoValue("Q1")});
  EXPECT_EQ(sheet.get("Cells", {AutoValue(2), AutoValue(2)}).get("Value").as_int(), 1200);
  EXPECT_DOUBLE_EQ(sheet.get("Cells", {AutoValue(3), AutoValue(2)}).get("Value").as_real(), 340.5);
  EXPECT_EQ(sheet.get("UsedRange").get("Rows").get("Count").as_int(), 3);
  EXPECT_EQ(app.get("ActiveWorkbook").get("WorkSheets").get("Count").as_int(), 2);
}

// A member the model does not have fails as an unknown name; a fault of the state raises the
// model's message with its code; a workbook closed under a held object answers as a
// disconnected object does.
TEST_F(StandinComServerTest, FailuresArriveWithTheModelsMessageAndCode) {
  Json budget = workbook("budget", BUDGET);
  budget["faults"] = {{"Workbook.Name", {{"fail", "The workbook is busy"}, {"code", BUSY}}}};
  write("Excel.Application", excel({budget, workbook("rates", RATES)}));
  const AutoObject app = active("Excel.Application");
  ASSERT_TRUE(app);

  EXPECT_EQ(error_code_of([&] { app.get("NoSuchMember"); }), UNKNOWN_NAME);
  try {
    app.get("ActiveWorkbook").get("Name");
    ADD_FAILURE() << "the fault did not fail";
  } catch (const AutomationError& e) {
    // The backend names the exception's own code in its text.
    EXPECT_EQ(e.code(), EXCEPTION);
    EXPECT_NE(std::string(e.what()).find("The workbook is busy"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("0x800AC472"), std::string::npos) << e.what();
  }

  const AutoValue rates = app.get("Workbooks").item({AutoValue(2)});
  write("Excel.Application", excel({budget}));
  EXPECT_EQ(error_code_of([&] { rates.get("FullName"); }), DISCONNECTED);
}

// The mail library logs on by taking Outlook's MAPIOBJECT: the object goes out to the client and
// back into the server as an argument, where the model recognises it. CoCreateInstance hands out
// the running session of a single-instance server.
TEST_F(StandinComServerTest, AnObjectHandedBackIsTheServersOwn) {
  write("Outlook.Application",
        {{"version", 1}, {"instances", Json::array({{{"id", "main"}, {"profile", "Dana"}}})}});
  write("Redemption.RDOSession", {{"version", 1}, {"on_create", "active_instance"}});
  const AutoObject outlook = active("Outlook.Application");
  ASSERT_TRUE(outlook);

  const AutoObject session = runtime_->create_object("Redemption.RDOSession");
  ASSERT_TRUE(session);
  EXPECT_FALSE(session.get("LoggedOn").truthy());
  session.put("MAPIOBJECT", outlook.call("GetNamespace", {AutoValue("MAPI")}).get("MAPIOBJECT"));
  EXPECT_TRUE(session.get("LoggedOn").truthy());
  EXPECT_EQ(session.get("ProfileName").as_text(), "Dana");

  // The first create started an instance; the next one gets that instance.
  const AutoObject again = runtime_->create_object("Redemption.RDOSession");
  EXPECT_EQ(again.get("ProfileName").as_text(), "Dana");
}

}  // namespace
}  // namespace orvane::win32
