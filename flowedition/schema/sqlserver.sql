-- Catalogue of the flow-meter edition, SQL Server form, run after the shared
-- base script. Create the database with
--   CREATE DATABASE <name> COLLATE Chinese_PRC_BIN2
-- so that texts sort in binary (code point) order, as on the other engines,
-- and the seed script's literals keep their Chinese characters.

CREATE TABLE 仪表_名称 (
  仪表ID INT NOT NULL PRIMARY KEY,
  仪表名称 NVARCHAR(200) COLLATE Chinese_PRC_BIN2 NOT NULL,
  编号 NVARCHAR(32) COLLATE Chinese_PRC_BIN2,
  协议 NVARCHAR(100) COLLATE Chinese_PRC_BIN2
);
CREATE INDEX 仪表_名称_协议 ON 仪表_名称 (协议, 仪表ID);
CREATE INDEX 仪表_名称_名称 ON 仪表_名称 (仪表名称);

-- Removing a meter removes its parameters.
CREATE TABLE 仪表_参数 (
  ID INT NOT NULL PRIMARY KEY,
  仪表ID INT NOT NULL REFERENCES 仪表_名称 (仪表ID) ON DELETE CASCADE,
  参数名称 NVARCHAR(200) COLLATE Chinese_PRC_BIN2,
  位数 NVARCHAR(8) COLLATE Chinese_PRC_BIN2,
  参数地址 NVARCHAR(16) COLLATE Chinese_PRC_BIN2,
  小数点 NVARCHAR(16) COLLATE Chinese_PRC_BIN2 DEFAULT '0',
  属性 NVARCHAR(16) COLLATE Chinese_PRC_BIN2,
  下限值 NVARCHAR(32) COLLATE Chinese_PRC_BIN2,
  上限值 NVARCHAR(32) COLLATE Chinese_PRC_BIN2
);
CREATE INDEX 仪表_参数_仪表 ON 仪表_参数 (仪表ID, ID);

CREATE TABLE 通讯_仿真 (
  ID BIGINT IDENTITY(1, 1) NOT NULL PRIMARY KEY,
  文件名 NVARCHAR(260) COLLATE Chinese_PRC_BIN2,
  地址 INT,
  指令 NVARCHAR(4000) COLLATE Chinese_PRC_BIN2,
  回送 NVARCHAR(4000) COLLATE Chinese_PRC_BIN2,
  仪表名称 NVARCHAR(200) COLLATE Chinese_PRC_BIN2,
  协议 NVARCHAR(100) COLLATE Chinese_PRC_BIN2
);
CREATE INDEX 通讯_仿真_仪表 ON 通讯_仿真 (仪表名称, ID);

-- One row per parameter of every meter. 地址 is the width digit followed by
-- the three address digits; 排序 keeps the meters in the order of the import.
CREATE VIEW 仪表参数 AS
SELECT 仪表_参数.参数名称 AS 参数名称,
       仪表_参数.位数 + 仪表_参数.参数地址 AS 地址,
       仪表_参数.小数点 AS 小数点,
       仪表_参数.属性 AS 属性,
       仪表_参数.下限值 AS 下限值,
       仪表_参数.上限值 AS 上限值,
       仪表_名称.仪表名称 AS 仪表名称,
       仪表_名称.仪表ID AS 排序,
       仪表_名称.仪表ID AS 仪表ID,
       仪表_参数.ID AS ID
FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID;
