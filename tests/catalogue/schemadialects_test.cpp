// The catalogue's schema is kept in three scripts per folder, one for each
// engine (SQLite, PostgreSQL, SQL Server). Whatever their types and
// collations, they must create the same tables, views and indexes with the
// same columns in the same order: a column added to one script only would
// work on one engine and fail on the others.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// "table 仪表_参数" -> its columns; "view 仪表参数" -> its output names;
// "index 仪表_参数_仪表 on 仪表_参数" -> its key columns.
using Schema = std::map<std::string, std::vector<std::string>>;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The statements of a script, without its "--" comments.
std::vector<std::string> Statements(const std::string& script) {
  std::string code;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (const auto dash = line.find("--"); dash != std::string::npos) line.erase(dash);
    code += line + '\n';
  }
  std::vector<std::string> statements;
  std::istringstream parts(code);
  for (std::string part; std::getline(parts, part, ';');)
    if (const std::string statement = Trimmed(part); !statement.empty()) statements.push_back(statement);
  return statements;
}

// The pieces of a list split at the commas outside parentheses.
std::vector<std::string> TopLevelItems(std::string_view list) {
  std::vector<std::string> items;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '(') ++depth;
    else if (list[i] == ')') --depth;
    else if (list[i] == ',' && depth == 0) {
      items.push_back(Trimmed(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  items.push_back(Trimmed(list.substr(start)));
  return items;
}

std::string FirstWord(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  return trimmed.substr(0, trimmed.find_first_of(" \t\r\n("));
}

// Whether `text` starts with the words `head` (case and spacing aside).
bool StartsWith(const std::string& text, std::string_view head) {
  std::istringstream words(text), expected{std::string(head)};
  for (std::string want; expected >> want;) {
    std::string got;
    if (!(words >> got) || Upper(got) != want) return false;
  }
  return true;
}

// Everything between the first "(" after `from` and its matching ")".
std::string Parenthesised(const std::string& text, std::size_t from = 0) {
  const auto open = text.find('(', from);
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return {};
}

std::string WordAfter(const std::string& text, std::string_view words) {
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string w; in >> w;) all.push_back(w);
  std::istringstream want{std::string(words)};
  std::vector<std::string> head;
  for (std::string w; want >> w;) head.push_back(w);
  return all.size() > head.size() ? FirstWord(all[head.size()]) : std::string();
}

Schema Parse(const std::string& script) {
  Schema schema;
  for (const std::string& statement : Statements(script)) {
    if (StartsWith(statement, "CREATE TABLE")) {
      auto& columns = schema["table " + WordAfter(statement, "CREATE TABLE")];
      for (const std::string& item : TopLevelItems(Parenthesised(statement))) {
        const std::string word = Upper(FirstWord(item));
        if (word == "PRIMARY" || word == "FOREIGN" || word == "UNIQUE" || word == "CONSTRAINT" || word == "CHECK")
          continue;
        columns.push_back(FirstWord(item));
      }
    } else if (StartsWith(statement, "CREATE VIEW")) {
      auto& columns = schema["view " + WordAfter(statement, "CREATE VIEW")];
      const std::string upper = Upper(statement);
      const auto select = upper.find("SELECT") + 6;
      const auto from = upper.rfind("FROM");
      for (const std::string& item : TopLevelItems(statement.substr(select, from - select))) {
        const auto as = Upper(item).rfind(" AS ");
        columns.push_back(Trimmed(as == std::string::npos ? item : item.substr(as + 4)));
      }
    } else if (StartsWith(statement, "CREATE INDEX")) {
      const auto on = Upper(statement).find(" ON ");
      const std::string table = FirstWord(statement.substr(on + 4));
      auto& columns = schema["index " + WordAfter(statement, "CREATE INDEX") + " on " + table];
      for (const std::string& item : TopLevelItems(Parenthesised(statement, on))) columns.push_back(FirstWord(item));
    }
  }
  return schema;
}

std::string Listed(const Schema& schema) {
  std::string text;
  for (const auto& [name, columns] : schema) {
    text += name + ":";
    for (const auto& column : columns) text += " " + column;
    text += "\n";
  }
  return text;
}

struct DialectCase {
  const char* name;
  fs::path folder;
  const char* prefix;  // "base_" for the tables every catalogue shares
  friend void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }
};

class SchemaDialects : public testing::TestWithParam<DialectCase> {};

// The reading of the SQLite script above is what SQLite itself makes of it:
// its tables and views hold those columns, in that order.
TEST_P(SchemaDialects, SqliteScriptReadAsSqliteDoes) {
  const auto& c = GetParam();
  const std::string script = ReadFile(c.folder / (std::string(c.prefix) + "sqlite.sql"));
  const Schema schema = Parse(script);
  ASSERT_FALSE(schema.empty());
  {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dialects"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const std::string& statement : Statements(script))
      ASSERT_TRUE(q.exec(QString::fromStdString(statement))) << statement;
    for (const auto& [name, columns] : schema) {
      SCOPED_TRACE(name);
      const bool isIndex = name.rfind("index ", 0) == 0;
      const std::string object = name.substr(name.find(' ') + 1, isIndex ? name.find(" on ") - 6 : std::string::npos);
      ASSERT_TRUE(q.exec(QString::fromStdString((isIndex ? "PRAGMA index_info(\"" : "PRAGMA table_info(\"") +
                                                object + "\")")));
      std::vector<std::string> found;
      while (q.next()) found.push_back(q.value(isIndex ? 2 : 1).toString().toStdString());
      EXPECT_EQ(found, columns);
    }
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("dialects"));
}

TEST_P(SchemaDialects, ServerScriptsCreateWhatTheSqliteScriptCreates) {
  const auto& c = GetParam();
  const Schema sqlite = Parse(ReadFile(c.folder / (std::string(c.prefix) + "sqlite.sql")));
  ASSERT_FALSE(sqlite.empty());
  for (const char* engine : {"postgresql", "sqlserver"}) {
    SCOPED_TRACE(engine);
    const Schema other = Parse(ReadFile(c.folder / (std::string(c.prefix) + engine + ".sql")));
    EXPECT_EQ(Listed(other), Listed(sqlite));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, SchemaDialects,
                         testing::Values(DialectCase{"shared", CATALOGUE_SCHEMA_DIR, "base_"},
                                         DialectCase{"catalogue", CATALOGUE_SCHEMA_DIR, ""},
                                         DialectCase{"flowedition", FLOWEDITION_SCHEMA_DIR, ""}),
                         [](const testing::TestParamInfo<DialectCase>& info) { return info.param.name; });

// The parser itself, on a script written for it: a constraint line is no
// column, a view's columns are its output names, an index its key columns.
TEST(SchemaDialectsParser, ReadsTablesViewsAndIndexes) {
  const Schema schema = Parse(
      "-- a comment; with a semicolon\n"
      "CREATE TABLE t (\n  a INTEGER NOT NULL,\n  b NUMERIC(10, 2) DEFAULT 0, -- why\n"
      "  PRIMARY KEY (a, b)\n);\n"
      "create index t_b on t (b, a);\n"
      "CREATE VIEW v AS\nSELECT t.a AS x,\n t.a || t.b AS y\nFROM t;\n");
  EXPECT_EQ(Listed(schema), "index t_b on t: b a\ntable t: a b\nview v: x y\n");
}

}  // namespace
