-- Tables every catalogue shares, the main program's and the flow-meter
-- edition's, SQL Server form; each runs its own script after this one.
-- Create the database with COLLATE Chinese_PRC_BIN2 (binary order).

CREATE TABLE 表格_设置 (
  使用 NVARCHAR(32) COLLATE Chinese_PRC_BIN2 NOT NULL,
  列号 INT NOT NULL,
  字段 NVARCHAR(100) COLLATE Chinese_PRC_BIN2,
  宽度 INT,
  合并 INT NOT NULL DEFAULT 0,
  对齐 INT NOT NULL DEFAULT 0,
  PRIMARY KEY (使用, 列号)
);

-- ID keeps the rows in the order they are applied.
CREATE TABLE 字符_替换 (
  ID INT NOT NULL PRIMARY KEY,
  原字符 NVARCHAR(100) COLLATE Chinese_PRC_BIN2 NOT NULL,
  新字符 NVARCHAR(100) COLLATE Chinese_PRC_BIN2 NOT NULL DEFAULT ''
);
