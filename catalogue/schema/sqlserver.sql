-- Meter catalogue, SQL Server form. Create the database with
--   CREATE DATABASE <name> COLLATE Chinese_PRC_BIN2
-- so that texts sort in binary (code point) order, as on the other engines,
-- and the seed script's literals keep their Chinese characters.

CREATE TABLE 仪表_类别 (
  类别ID NVARCHAR(16) COLLATE Chinese_PRC_BIN2 NOT NULL PRIMARY KEY,
  类别 NVARCHAR(100) COLLATE Chinese_PRC_BIN2
);

CREATE TABLE 仪表_名称 (
  仪表ID INT NOT NULL PRIMARY KEY,
  仪表名称 NVARCHAR(200) COLLATE Chinese_PRC_BIN2 NOT NULL,
  编号 NVARCHAR(32) COLLATE Chinese_PRC_BIN2,
  协议 NVARCHAR(100) COLLATE Chinese_PRC_BIN2,
  编码 NVARCHAR(16) COLLATE Chinese_PRC_BIN2,
  类别 NVARCHAR(100) COLLATE Chinese_PRC_BIN2,
  类别ID NVARCHAR(16) COLLATE Chinese_PRC_BIN2
);
CREATE INDEX 仪表_名称_协议 ON 仪表_名称 (协议, 仪表名称);
CREATE INDEX 仪表_名称_名称 ON 仪表_名称 (仪表名称);

-- Removing a meter removes its parameters.
CREATE TABLE 仪表_参数 (
  ID INT NOT NULL PRIMARY KEY,
  仪表ID INT NOT NULL REFERENCES 仪表_名称 (仪表ID) ON DELETE CASCADE,
  参数名称 NVARCHAR(200) COLLATE Chinese_PRC_BIN2,
  长度 NVARCHAR(8) COLLATE Chinese_PRC_BIN2,
  地址 NVARCHAR(16) COLLATE Chinese_PRC_BIN2,
  小数点 NVARCHAR(16) COLLATE Chinese_PRC_BIN2 DEFAULT '0',
  属性 NVARCHAR(16) COLLATE Chinese_PRC_BIN2,
  下限值 NVARCHAR(32) COLLATE Chinese_PRC_BIN2,
  上限值 NVARCHAR(32) COLLATE Chinese_PRC_BIN2
);
CREATE INDEX 仪表_参数_仪表 ON 仪表_参数 (仪表ID, ID);

CREATE TABLE 仪表_芯片 (
  芯片ID INT NOT NULL PRIMARY KEY,
  编号 NVARCHAR(32) COLLATE Chinese_PRC_BIN2,
  文件名 NVARCHAR(260) COLLATE Chinese_PRC_BIN2,
  日期 NVARCHAR(32) COLLATE Chinese_PRC_BIN2,
  功能简述 NVARCHAR(2000) COLLATE Chinese_PRC_BIN2,
  实例 NVARCHAR(2000) COLLATE Chinese_PRC_BIN2,
  属性 NVARCHAR(200) COLLATE Chinese_PRC_BIN2
);
CREATE INDEX 仪表_芯片_编号 ON 仪表_芯片 (编号);

CREATE TABLE 通讯_仿真 (
  ID BIGINT IDENTITY(1, 1) NOT NULL PRIMARY KEY,
  协议 NVARCHAR(100) COLLATE Chinese_PRC_BIN2,
  仪表名称 NVARCHAR(200) COLLATE Chinese_PRC_BIN2,
  说明 NVARCHAR(400) COLLATE Chinese_PRC_BIN2,
  采集日期 NVARCHAR(16) COLLATE Chinese_PRC_BIN2,
  地址 INT,
  指令 NVARCHAR(4000) COLLATE Chinese_PRC_BIN2,
  回送 NVARCHAR(4000) COLLATE Chinese_PRC_BIN2,
  编码 INT,
  有效 INT NOT NULL DEFAULT 1
);

-- One row per parameter of every meter. 合成地址 is the width digit
-- followed by the address field; 排序 keeps the meters in import order.
CREATE VIEW 仪表参数 AS
SELECT 仪表_参数.参数名称 AS 参数名称,
       仪表_参数.长度 + 仪表_参数.地址 AS 合成地址,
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
