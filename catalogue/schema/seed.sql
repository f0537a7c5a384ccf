-- Rows every catalogue of the main program starts with, the same on every
-- engine (run after the shared rows).

-- The protocol list: display name and protocol code, in list order.
INSERT INTO 表格_设置 (使用, 列号, 字段, 宽度) VALUES
  ('协议规定', 0, 'QM仪表协议', 11),
  ('协议规定', 1, 'QM仪表协议-定制累加和', 12),
  ('协议规定', 2, 'QM仪表协议-定制异或和', 13),
  ('协议规定', 3, 'ModBus-Ascii协议', 21),
  ('协议规定', 4, 'ModBus-Ascii协议-定制01', 22),
  ('协议规定', 5, 'ModBus-Ascii协议-定制02', 23),
  ('协议规定', 6, 'ModBus-RTU协议', 31),
  ('协议规定', 7, 'ModBus-RTU协议-定制01', 32),
  ('协议规定', 8, 'ModBus-RTU协议-KD300记录仪', 33),
  ('协议规定', 9, 'ModBus-RTU协议-QM记录仪板卡', 34),
  ('协议规定', 10, 'ModBus-RTU协议-标准流量表', 35),
  ('协议规定', 11, 'QM特殊仪表协议-OKTAV', 41),
  ('协议规定', 12, 'QM特殊仪表协议-HVT512C', 42),
  ('协议规定', 13, 'ModBus-RTU协议-T50L', 51);

-- The data-format codes 6 to 12 (0 to 5 are in the shared rows): row n
-- names code n.
INSERT INTO 表格_设置 (使用, 列号, 字段) VALUES
  ('数据类型', 6, '双字节原码(高字节在前)'),
  ('数据类型', 7, '单字节补码'),
  ('数据类型', 8, '双浮点(百倍合成,只读)'),
  ('数据类型', 9, '十六进制补码(只读)'),
  ('数据类型', 10, '不转换(备用)'),
  ('数据类型', 11, 'IEEE754单精度浮点(只读)'),
  ('数据类型', 12, '双字节原码写/补码读');

-- Columns 1 to 10 of the parameter grid: heading, width in twips
-- (1/1440 inch), merge flag, alignment (1 left, 4 centre, 7 right).
INSERT INTO 表格_设置 (使用, 列号, 字段, 宽度, 合并, 对齐) VALUES
  ('仪表通信', 1, '参数名称', 3200, 0, 1),
  ('仪表通信', 2, '地址', 700, 0, 4),
  ('仪表通信', 3, '长度', 600, 0, 4),
  ('仪表通信', 4, '属性', 600, 0, 4),
  ('仪表通信', 5, '小数点', 800, 0, 4),
  ('仪表通信', 6, 'RE 读值', 1300, 0, 7),
  ('仪表通信', 7, 'RR/RD 读值', 1300, 0, 7),
  ('仪表通信', 8, '计算值', 1300, 0, 7),
  ('仪表通信', 9, '小数点修正值', 1500, 0, 7),
  ('仪表通信', 10, '修改值', 1300, 0, 7);
