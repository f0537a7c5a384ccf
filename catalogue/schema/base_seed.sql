-- Rows every catalogue starts with, the main program's and the flow-meter
-- edition's, the same on every engine (run after the engine's scripts).

-- The data-format codes 0 to 5, which both programs know: row n names code n.
INSERT INTO 表格_设置 (使用, 列号, 字段) VALUES
  ('数据类型', 0, '双字节原码(低字节在前)'),
  ('数据类型', 1, '双字节补码'),
  ('数据类型', 2, '四字节自定义浮点'),
  ('数据类型', 3, 'IEEE754单精度浮点'),
  ('数据类型', 4, '不转换'),
  ('数据类型', 5, 'BCD码(十字符)');

-- Full-width colon of parameter lines read as the ASCII one.
INSERT INTO 字符_替换 (ID, 原字符, 新字符) VALUES (1, '：', ':');
