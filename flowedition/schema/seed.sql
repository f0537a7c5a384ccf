-- Rows every catalogue of the flow-meter edition starts with (run after the
-- shared rows); its data formats are the shared ones, 0 to 5.

-- The captions of the eight protocol options, in option order.
INSERT INTO 表格_设置 (使用, 列号, 字段) VALUES
  ('协议规定', 0, 'QM仪表协议'),
  ('协议规定', 1, 'ModBus-RTU协议'),
  ('协议规定', 2, 'ModBus-ASCII协议'),
  ('协议规定', 3, 'QM-T系列记录仪协议'),
  ('协议规定', 4, 'QM-Gx60X仪表协议'),
  ('协议规定', 5, 'QM记录仪板卡协议'),
  ('协议规定', 6, '备用'),
  ('协议规定', 7, '备用');

-- Columns 1 to 9 of the parameter grid: heading, width in twips
-- (1/1440 inch), merge flag, alignment (1 left, 4 centre, 7 right).
INSERT INTO 表格_设置 (使用, 列号, 字段, 宽度, 合并, 对齐) VALUES
  ('仪表通信', 1, '参数名称', 3450, 0, 1),
  ('仪表通信', 2, '地址', 700, 0, 4),
  ('仪表通信', 3, '属性', 600, 0, 4),
  ('仪表通信', 4, '小数点', 800, 0, 4),
  ('仪表通信', 5, 'RE 读值', 1300, 0, 7),
  ('仪表通信', 6, 'RR/RD 读值', 1300, 0, 7),
  ('仪表通信', 7, '计算值', 1300, 0, 7),
  ('仪表通信', 8, '小数点修正值', 1500, 0, 7),
  ('仪表通信', 9, '修改值', 1300, 0, 7);
