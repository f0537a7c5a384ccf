-- Meter catalogue, SQLite form. Text columns compare and sort in binary
-- (code point) order, as on the server forms, so the first meter of a list
-- and a stored meter index mean the same on every engine.
-- Ids are 64-bit here; the server forms use 32-bit ids at least.

CREATE TABLE 仪表_类别 (
  类别ID TEXT NOT NULL PRIMARY KEY,
  类别 TEXT
);

CREATE TABLE 仪表_名称 (
  仪表ID INTEGER NOT NULL PRIMARY KEY,
  仪表名称 TEXT NOT NULL,
  编号 TEXT,
  协议 TEXT,
  编码 TEXT,
  类别 TEXT,
  类别ID TEXT
);
CREATE INDEX 仪表_名称_协议 ON 仪表_名称 (协议, 仪表名称);
CREATE INDEX 仪表_名称_名称 ON 仪表_名称 (仪表名称);

-- Removing a meter removes its parameters.
CREATE TABLE 仪表_参数 (
  ID INTEGER NOT NULL PRIMARY KEY,
  仪表ID INTEGER NOT NULL REFERENCES 仪表_名称 (仪表ID) ON DELETE CASCADE,
  参数名称 TEXT,
  长度 TEXT,
  地址 TEXT,
  小数点 TEXT DEFAULT '0',
  属性 TEXT,
  下限值 TEXT,
  上限值 TEXT
);
CREATE INDEX 仪表_参数_仪表 ON 仪表_参数 (仪表ID, ID);

CREATE TABLE 仪表_芯片 (
  芯片ID INTEGER NOT NULL PRIMARY KEY,
  编号 TEXT,
  文件名 TEXT,
  日期 TEXT,
  功能简述 TEXT,
  实例 TEXT,
  属性 TEXT
);
CREATE INDEX 仪表_芯片_编号 ON 仪表_芯片 (编号);

CREATE TABLE 通讯_仿真 (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  协议 TEXT,
  仪表名称 TEXT,
  说明 TEXT,
  采集日期 TEXT,
  地址 INTEGER,
  指令 TEXT,
  回送 TEXT,
  编码 INTEGER,
  有效 INTEGER NOT NULL DEFAULT 1
);

-- One row per parameter of every meter. 合成地址 is the width digit
-- followed by the address field ("2" and "0123" give "20123"); 排序 keeps
-- the meters in the order of the import.
CREATE VIEW 仪表参数 AS
SELECT 仪表_参数.参数名称 AS 参数名称,
       仪表_参数.长度 || 仪表_参数.地址 AS 合成地址,
       仪表_参数.长度 AS 长度,
       仪表_参数.地址 AS 地址,
       仪表_参数.小数点 AS 小数点,
       仪表_参数.属性 AS 属性,
       仪表_参数.下限值 AS 下限值,
       仪表_参数.上限值 AS 上限值,
       仪表_名称.仪表名称 AS 仪表名称,
       仪表_名称.编号 AS 编号,
       仪表_名称.仪表ID AS 排序,
       仪表_名称.仪表ID AS 仪表ID,
       仪表_参数.ID AS ID
FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID;
