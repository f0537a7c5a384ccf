-- Tables every catalogue shares, the main program's and the flow-meter
-- edition's, SQLite form; each runs its own script after this one. Text
-- columns compare and sort in binary (code point) order.

CREATE TABLE 表格_设置 (
  使用 TEXT NOT NULL,
  列号 INTEGER NOT NULL,
  字段 TEXT,
  宽度 INTEGER,
  合并 INTEGER NOT NULL DEFAULT 0,
  对齐 INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (使用, 列号)
);

-- ID keeps the rows in the order they are applied.
CREATE TABLE 字符_替换 (
  ID INTEGER NOT NULL PRIMARY KEY,
  原字符 TEXT NOT NULL,
  新字符 TEXT NOT NULL DEFAULT ''
);
