-- Catalogue of the flow-meter edition (Velmora.mdb), SQLite form, run after
-- the shared base script. Text columns compare and sort in binary (code
-- point) order.

CREATE TABLE 仪表_名称 (
  仪表ID INTEGER NOT NULL PRIMARY KEY,
  仪表名称 TEXT NOT NULL,
  编号 TEXT,
  协议 TEXT
);
CREATE INDEX 仪表_名称_协议 ON 仪表_名称 (协议, 仪表ID);
CREATE INDEX 仪表_名称_名称 ON 仪表_名称 (仪表名称);

-- Removing a meter removes its parameters.
CREATE TABLE 仪表_参数 (
  ID INTEGER NOT NULL PRIMARY KEY,
  仪表ID INTEGER NOT NULL REFERENCES 仪表_名称 (仪表ID) ON DELETE CASCADE,
  参数名称 TEXT,
  位数 TEXT,
  参数地址 TEXT,
  小数点 TEXT DEFAULT '0',
  属性 TEXT,
  下限值 TEXT,
  上限值 TEXT
);
CREATE INDEX 仪表_参数_仪表 ON 仪表_参数 (仪表ID, ID);

CREATE TABLE 通讯_仿真 (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  文件名 TEXT,
  地址 INTEGER,
  指令 TEXT,
  回送 TEXT,
  仪表名称 TEXT,
  协议 TEXT
);
CREATE INDEX 通讯_仿真_仪表 ON 通讯_仿真 (仪表名称, ID);

-- One row per parameter of every meter. 地址 is the width digit followed by
-- the three address digits ("2" and "123" give "2123"); 排序 keeps the
-- meters in the order of the import.
CREATE VIEW 仪表参数 AS
SELECT 仪表_参数.参数名称 AS 参数名称,
       仪表_参数.位数 || 仪表_参数.参数地址 AS 地址,
       仪表_参数.小数点 AS 小数点,
       仪表_参数.属性 AS 属性,
       仪表_参数.下限值 AS 下限值,
       仪表_参数.上限值 AS 上限值,
       仪表_名称.仪表名称 AS 仪表名称,
       仪表_名称.仪表ID AS 排序,
       仪表_名称.仪表ID AS 仪表ID,
       仪表_参数.ID AS ID
FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID;
