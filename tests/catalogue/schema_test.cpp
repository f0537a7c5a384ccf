// The seeded catalogue and the schema's promises, on every engine.
#include <gtest/gtest.h>

#include "catalogue/meterlist.h"
#include "dbfixture.h"
#include "protocol/protocoltable.h"

namespace {

using cataloguetest::InsertMeter;
using DbSchemaTest = cataloguetest::CatalogueTest;

TEST_F(DbSchemaTest, OpenShowsTheKindOfDatabase) {
  const bool network = cataloguetest::TestOptions().engine == cataloguetest::Engine::PostgreSql;
  EXPECT_EQ(status_, network ? "Norvikon    网络数据库" : "Norvikon    本地数据库");
}

TEST_F(DbSchemaTest, SeededSettingsRows) {
  // The protocol list is the code table's names and codes, in its order.
  const auto protocols = catalogue::ReadProtocolList(Db());
  const auto table = protocol::MainProtocolTable().Entries();
  ASSERT_EQ(protocols.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(protocols[i].name, table[i].catalogueName);
    EXPECT_EQ(protocols[i].code, table[i].code);
  }

  // One data-type name per data-format code 0 to 12.
  const auto types = catalogue::ReadDataTypeNames(Db());
  ASSERT_EQ(types.size(), 13u);
  EXPECT_EQ(types[3], "IEEE754单精度浮点");
  EXPECT_EQ(types[5], "BCD码(十字符)");

  // Grid columns 1 to 10 with the parameter grid's headings.
  const auto layout = catalogue::ReadParamGridLayout(Db());
  const char* headings[] = {"参数名称", "地址", "长度", "属性", "小数点",
                            "RE 读值", "RR/RD 读值", "计算值", "小数点修正值", "修改值"};
  ASSERT_EQ(layout.size(), 10u);
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(layout[c].column, c + 1);
    EXPECT_EQ(layout[c].heading, headings[c]);
    EXPECT_GT(layout[c].widthTwips, 0);
  }

  auto replace = Db().Run(QStringLiteral("SELECT 原字符, 新字符 FROM 字符_替换"));
  ASSERT_TRUE(replace && replace->next());
  EXPECT_EQ(catalogue::FieldText(*replace, 0), "：");
  EXPECT_EQ(catalogue::FieldText(*replace, 1), ":");
  EXPECT_FALSE(replace->next());
}

TEST_F(DbSchemaTest, RecordedExchangeIsListedByDefault) {
  // The recorder does not set 有效; the default makes the set listed.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 通讯_仿真 (协议, 仪表名称, 说明, 采集日期, 地址, "
                                            "指令, 回送, 编码) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                             {QStringLiteral("QM仪表协议"), QStringLiteral("表A"), QStringLiteral("SET"),
                              QStringLiteral("2024-05-01"), 40000, QStringLiteral(" 40 30 31"),
                              QStringLiteral(" 40"), 11}));
  auto rows = Db().Run(QStringLiteral("SELECT ID, 有效, 地址 FROM 通讯_仿真 ORDER BY ID"));
  ASSERT_TRUE(rows);
  qint64 previous = 0;
  int count = 0;
  while (rows->next()) {
    ++count;
    EXPECT_GT(rows->value(0).toLongLong(), previous);  // the replay order
    previous = rows->value(0).toLongLong();
    EXPECT_EQ(rows->value(1).toInt(), 1);
    EXPECT_EQ(rows->value(2).toInt(), 40000);  // grid rows past 32767 fit
  }
  EXPECT_EQ(count, 2);
}

TEST_F(DbSchemaTest, SavedQueryAndCascade) {
  InsertMeter(Db(), 70000, "表A", "QM仪表协议", "110201",
              {{"量程", "0123", "2", "RW", "1"}, {"报警", "0ABC", "4", "R", "0"}});
  InsertMeter(Db(), 2, "表B", "QM仪表协议", "110201", {{"零点", "0001", "1", "RW", "0"}});

  auto rows = Db().Run(QStringLiteral("SELECT 仪表名称, 参数名称, 合成地址, 编号 FROM 仪表参数 "
                                      "ORDER BY 排序, 仪表ID, ID"));
  ASSERT_TRUE(rows);
  std::vector<std::string> seen;
  while (rows->next())
    seen.push_back(catalogue::FieldText(*rows, 0) + "/" + catalogue::FieldText(*rows, 1) + "/" +
                   catalogue::FieldText(*rows, 2) + "/" + catalogue::FieldText(*rows, 3));
  EXPECT_EQ(seen, (std::vector<std::string>{"表B/零点/10001/110201", "表A/量程/20123/110201",
                                            "表A/报警/40ABC/110201"}));

  // Deleting the meters removes their parameters (the import numbers anew).
  ASSERT_TRUE(Db().Execute(QStringLiteral("DELETE FROM 仪表_名称")));
  auto left = Db().Run(QStringLiteral("SELECT COUNT(*) FROM 仪表_参数"));
  ASSERT_TRUE(left && left->next());
  EXPECT_EQ(left->value(0).toInt(), 0);
}

TEST_F(DbSchemaTest, TransactionRollsBackUnlessCommitted) {
  {
    catalogue::Transaction transaction(Db());
    ASSERT_TRUE(transaction.Active());
    InsertMeter(Db(), 1, "表A", "QM仪表协议", "110201", {{"量程"}});
  }
  auto count = Db().Run(QStringLiteral("SELECT COUNT(*) FROM 仪表_名称"));
  ASSERT_TRUE(count && count->next());
  EXPECT_EQ(count->value(0).toInt(), 0);
}

// A commit the database refuses (here a deferred reference left dangling)
// must not leave its transaction open: later writes made outside any
// transaction would then wait in it, seen by nobody, and the next
// transaction could not begin.
TEST_F(DbSchemaTest, AFailedCommitLeavesNoTransactionOpen) {
  ASSERT_TRUE(Db().Execute(QStringLiteral("CREATE TABLE 试验_主 (号 INTEGER PRIMARY KEY)")));
  ASSERT_TRUE(Db().Execute(QStringLiteral(
      "CREATE TABLE 试验_从 (主号 INTEGER REFERENCES 试验_主 (号) DEFERRABLE INITIALLY DEFERRED)")));
  {
    catalogue::Transaction transaction(Db());
    ASSERT_TRUE(transaction.Active());
    ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 试验_从 (主号) VALUES (?)"), {99}));
    EXPECT_FALSE(transaction.Commit());
  }
  ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 试验_主 (号) VALUES (?)"), {1}));
  {
    catalogue::Transaction next(Db());
    EXPECT_TRUE(next.Active());
    ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 试验_主 (号) VALUES (?)"), {2}));
    EXPECT_TRUE(next.Commit());
  }

  const auto other = OpenAgain();
  const auto count = [&](const char* table) {
    auto rows = other->Run(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromUtf8(table)));
    return rows && rows->next() ? rows->value(0).toInt() : -1;
  };
  EXPECT_EQ(count("试验_主"), 2);
  EXPECT_EQ(count("试验_从"), 0);
}

}  // namespace
