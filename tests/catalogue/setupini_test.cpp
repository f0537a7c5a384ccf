// Setup.ini values, the network connection text and the parameter grid's
// row numbers: no database needed.
#include <gtest/gtest.h>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogueenv.h"
#include "drivertext.h"
#include "fakewindow.h"

namespace {

using catalogue::NetworkConnectionText;
using catalogue::ParseSetupIni;
using catalogue::SetupLineValue;

TEST(SetupIniTest, LineValues) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // A std::string rather than a const char* so that the zero bytes in the "s" literals below
    // stay inside the line handed to SetupLineValue.
    std::string line;
    const char* value;
  } cases[] = {
      {"label and value", "Server 192.168.1.5", "192.168.1.5"},
      {"several blanks, inner blanks kept", "DataBase    通讯 数据 库  ", "通讯 数据 库"},
      {"no blank: whole line trimmed", "sa", "sa"},
      {"no blank after leading blanks is the first blank", "   sa  ", "sa"},
      {"empty line", "", ""},
      {"label only", "Password ", ""},
      {"tab is part of the value", "Password \tsecret\t", "\tsecret\t"},
      {"tab is no separator", "Password\tsecret", "Password\tsecret"},
      {"only the first blank separates", "用户 a b", "a b"},
      // A zero byte in the label is part of the label; one in the value ends it.
      {"zero byte in the label", "Log\0in vel"s, "vel"},
      {"zero byte as the label", "\0 vel"s, "vel"},
      {"zero byte in the value", "Login v\0el"s, "v"},
      {"zero byte in a line without a blank", "Log\0in"s, "Log"},
  };
  // Each line's value is what follows its first space, with outer spaces trimmed but tabs kept, so
  // "Password \tsecret\t" gives "\tsecret\t". A line with no space gives itself, trimmed. A zero
  // byte cuts only the value: "Login v\0el" gives "v", while "Log\0in vel" still splits at its
  // space and gives "vel".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetupLineValue(c.line), c.value);
  }
}

// In the default mode a file needs at least five lines. The fifth may hold anything, and an
// optional sixth names the driver, otherwise DefaultOdbcDriver() is used. Four lines, even with a
// closing CR LF, or an empty file give no value at all.
TEST(SetupIniTest, Files) {
  struct Case {
    const char* name;
    // Built either by SetupIniBytes or spelled by hand with CR LF between lines, so the parser is
    // fed whole-file bytes in both forms.
    std::string bytes;
    bool ok;
    const char* server;
    const char* password;
    const char* database;
    std::string driver;
  } cases[] = {
      {"five lines", cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat", "X"}), true,
       "srv", "pw", "cat", catalogue::DefaultOdbcDriver()},
      {"fifth line of any content", cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat",
                                                                  "；;=}{ whatever"}),
       true, "srv", "pw", "cat", catalogue::DefaultOdbcDriver()},
      {"last line without CR LF", "S srv\r\nU sa\r\nP pw\r\nD cat\r\nX", true, "srv", "pw", "cat",
       catalogue::DefaultOdbcDriver()},
      {"sixth line names the driver",
       cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat", "X", "Driver PostgreSQL Unicode"}),
       true, "srv", "pw", "cat", "PostgreSQL Unicode"},
      {"empty sixth value keeps the default",
       cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat", "X", "Driver "}), true, "srv",
       "pw", "cat", catalogue::DefaultOdbcDriver()},
      {"code page 936 values", cataloguetest::SetupIniBytes({"服务器 主机", "用户 sa", "密码 口令", "库 通讯数据", "备用"}),
       true, "主机", "口令", "通讯数据", catalogue::DefaultOdbcDriver()},
      {"four lines", cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat"}), false, "", "", "", ""},
      {"four lines and an empty end", "S srv\r\nU sa\r\nP pw\r\nD cat\r\n", false, "", "", "", ""},
      {"empty file", "", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto setup = ParseSetupIni(c.bytes);
    ASSERT_EQ(setup.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(setup->server, c.server);
    EXPECT_EQ(setup->user, "sa");
    EXPECT_EQ(setup->password, c.password);
    EXPECT_EQ(setup->database, c.database);
    EXPECT_EQ(setup->driver, c.driver);
  }
}

// The flow-meter edition reads the first four lines; a line missing at the
// end gives an empty value, and a sixth line still names the driver.
TEST(SetupIniTest, FirstFourLinesOfTheFlowMeterEdition) {
  // In FirstFour mode the parser always returns a value, even for an empty file. Lines missing at
  // the end leave their fields empty, e.g. "two lines" fills server and user only.
  struct Case {
    const char* name;
    std::string bytes;
    const char* server;
    const char* user;
    const char* database;
    std::string driver;
  } cases[] = {
      {"four lines", cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat"}), "srv", "sa", "cat",
       catalogue::DefaultOdbcDriver()},
      {"four lines and an empty end", "S srv\r\nU sa\r\nP pw\r\nD cat\r\n", "srv", "sa", "cat",
       catalogue::DefaultOdbcDriver()},
      {"two lines", "S srv\r\nU sa", "srv", "sa", "", catalogue::DefaultOdbcDriver()},
      {"empty file", "", "", "", "", catalogue::DefaultOdbcDriver()},
      {"sixth line names the driver",
       cataloguetest::SetupIniBytes({"S srv", "U sa", "P pw", "D cat", "X", "Driver PostgreSQL Unicode"}), "srv",
       "sa", "cat", "PostgreSQL Unicode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes that fail in the default mode with four lines succeed here.
    const auto setup = ParseSetupIni(c.bytes, catalogue::SetupIniLines::FirstFour);
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(setup->server, c.server);
    EXPECT_EQ(setup->user, c.user);
    EXPECT_EQ(setup->database, c.database);
    EXPECT_EQ(setup->driver, c.driver);
  }
}

// The expected texts show the attribute order driver, Server, uid, pwd, database. The driver and
// the password are always braced. Other values are braced only when they hold ';' or '}' or start
// with '{' (e.g. "{cat" becomes "{{cat}"), and each '}' inside braces is doubled. A "host,port"
// server is split into Server and Port, except for the "SQL Server" driver.
TEST(SetupIniTest, ConnectionText) {
  struct Case {
    const char* name;
    // Aggregate order is server, user, password, database, driver, as the first case maps "srv",
    // "sa", "pw", "通讯数据" and "SQL Server" onto the text.
    catalogue::SetupIni setup;
    const char* text;
  } cases[] = {
      {"plain values", {"srv", "sa", "pw", "通讯数据", "SQL Server"},
       "driver={SQL Server};Server=srv;uid=sa;pwd={pw};database=通讯数据"},
      {"a ';' cannot add an attribute", {"srv", "sa;x=1", "x;database=master", "a;b", "FreeTDS"},
       "driver={FreeTDS};Server=srv;uid={sa;x=1};pwd={x;database=master};database={a;b}"},
      {"a '}' is doubled", {"s}v", "sa", "a}b", "{cat", "FreeTDS"},
       "driver={FreeTDS};Server={s}}v};uid=sa;pwd={a}}b};database={{cat}"},
      {"outer blanks are kept", {"srv", "sa", " pw ", "cat", "FreeTDS"},
       "driver={FreeTDS};Server=srv;uid=sa;pwd={ pw };database=cat"},
      {"host,port gives Port for other drivers", {"127.0.0.1,5433", "u", "p", "d", "PostgreSQL Unicode"},
       "driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5433;uid=u;pwd={p};database=d"},
      {"SQL Server driver reads host,port itself", {"db1,1433", "u", "p", "d", "SQL Server"},
       "driver={SQL Server};Server=db1,1433;uid=u;pwd={p};database=d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NetworkConnectionText(c.setup), c.text);
  }
}

// Only a name the driver manager lists is taken, in its registered
// spelling: anything else it would load as a driver library's file name.
TEST(SetupIniTest, DriverLineTakesARegisteredNameOnly) {
  // Matching ignores letter case but nothing else. A trailing space or a mere prefix such as
  // "PostgreSQL" is refused, and the name returned is the registered spelling, e.g. "postgresql
  // UNICODE" gives "PostgreSQL Unicode".
  const std::vector<std::string> registered = {"FreeTDS", "PostgreSQL Unicode", "ODBC Driver 18 for SQL Server"};
  struct Case {
    const char* driver;
    std::optional<std::string> name;
  } cases[] = {
      {"PostgreSQL Unicode", "PostgreSQL Unicode"},
      {"FreeTDS", "FreeTDS"},
      {"postgresql UNICODE", "PostgreSQL Unicode"},
      {"ODBC Driver 18 for SQL Server", "ODBC Driver 18 for SQL Server"},
      {"PostgreSQL", std::nullopt},
      {"PostgreSQL Unicode ", std::nullopt},
      {"SQL Server", std::nullopt},
      {"psqlodbcw.so", std::nullopt},
      {"evil.so", std::nullopt},
      {"libtdsodbc.so", std::nullopt},
      {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", std::nullopt},
      {"./libx.so", std::nullopt},
      {"C:\\drivers\\x.dll", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(catalogue::RegisteredDriverName(c.driver, registered), c.name);
  }
  // With an empty registered list no name can match.
  EXPECT_EQ(catalogue::RegisteredDriverName("FreeTDS", {}), std::nullopt);
}

// A driver that echoes a connection text loses its password attribute and
// nothing else.
TEST(DriverTextTest, PasswordAttributeCutOutAndNothingElse) {
  // The value of a "pwd=" attribute, in any letter case, becomes "***". A braced value runs to its
  // closing brace, with "}}" as an escaped brace, so "{a}}b;c}" is one value. A plain value runs
  // to the next ';' or the end, and an unclosed brace runs to the end of the text.
  struct Case {
    const char* name;
    const char* text;
    const char* shown;
  } cases[] = {
      {"braced", "bad attribute in uid=sa;pwd={e};database=d", "bad attribute in uid=sa;pwd=***;database=d"},
      {"brace inside", "pwd={a}}b;c};uid=sa", "pwd=***;uid=sa"},
      {"plain, any case", "PWD=secret;Server=s", "PWD=***;Server=s"},
      {"at the end", "login failed pwd=e", "login failed pwd=***"},
      {"unclosed brace", "pwd={abc", "pwd=***"},
      {"words holding the password's letters stay",
       "connection to server at \"127.0.0.1\", port 5432 failed: password authentication failed for user \"e\"",
       "connection to server at \"127.0.0.1\", port 5432 failed: password authentication failed for user \"e\""},
      {"no text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogue::WithoutPasswordAttribute(c.text), c.shown);
  }
}

// SetupParamGrid numbers column 0 with at least three digits and a trailing blank (1 gives "001 ",
// 1000 gives "1000 "). It writes the headings in row 0, sets the widths, turns Redraw on and sets
// FirstParamRow to the first row whose column 4 is exactly "RW". Rows 2 ("rw") and 3 ("RW ") do
// not count, so row 4 is chosen.
TEST(ParamGridLayoutTest, RowNumbersAndFirstReadWriteRow) {
  testsupport::Bench bench;
  auto& w = bench.w;
  w.Grid.SetCols(11);
  w.Grid.SetRows(1001);
  w.Grid.SetTextMatrix(2, 4, "rw");
  w.Grid.SetTextMatrix(3, 4, "RW ");
  w.Grid.SetTextMatrix(4, 4, "RW");
  w.Grid.SetTextMatrix(7, 4, "RW");
  catalogue::SetupParamGrid(w);
  EXPECT_EQ(w.FirstParamRow, 4);
  EXPECT_EQ(w.Grid.TextMatrix(0, 0), "序号");
  EXPECT_EQ(w.Grid.TextMatrix(1, 0), "001 ");
  EXPECT_EQ(w.Grid.TextMatrix(14, 0), "014 ");
  EXPECT_EQ(w.Grid.TextMatrix(999, 0), "999 ");
  EXPECT_EQ(w.Grid.TextMatrix(1000, 0), "1000 ");
  EXPECT_EQ(w.Grid.TextMatrix(0, 10), "修改值");
  EXPECT_EQ(w.Grid.ColWidth(0), 530);
  EXPECT_EQ(w.Grid.ColWidth(1), 3200);
  EXPECT_TRUE(w.Grid.Redraw());

  // No "RW" row: the row cycles restart on the first row of the table.
  w.FirstParamRow = 900;
  // With no exact "RW" left in column 4, FirstParamRow falls back to 1 whatever its earlier value,
  // here 900.
  w.Grid.SetTextMatrix(4, 4, "R");
  w.Grid.SetTextMatrix(7, 4, "W");
  catalogue::SetupParamGrid(w);
  EXPECT_EQ(w.FirstParamRow, 1);
}

}  // namespace

// A zero byte inside a value would end the connection text a driver reads
// there and drop every attribute after it.
TEST(SetupIniTest, ZeroByteEndsAValueAndDropsNoOtherAttribute) {
  using namespace std::string_literals;
  // The zero byte cuts the server value to "db". The connection text must then hold no zero byte
  // and still carry the uid, pwd and database attributes after it.
  const auto setup = ParseSetupIni("S db\0junk\r\nU sa\r\nP pw\r\nD 通讯\r\nX -\r\n"s);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->server, "db");
  const std::string text = catalogue::NetworkConnectionText(*setup);
  EXPECT_EQ(text.find('\0'), std::string::npos) << text;
  for (const char* attribute : {"uid=sa", "pwd={pw}", "database="}) EXPECT_NE(text.find(attribute), std::string::npos) << text;
  // One in a label is part of the label: the value still follows its blank.
  const auto label = ParseSetupIni("S db\r\nLog\0in vel\r\nP pw\r\nD cat\r\nX -\r\n"s);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->user, "vel");
}
