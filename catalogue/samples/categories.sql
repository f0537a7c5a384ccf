-- Categories of the sample device library (characters 5-6 of a type code).
INSERT INTO 仪表_类别 (类别ID, 类别) VALUES
  ('01', '温控仪表'),
  ('02', '压力仪表'),
  ('03', '流量仪表'),
  ('04', '温湿度仪表'),
  ('05', '热量仪表');
