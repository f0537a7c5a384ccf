// The five steps that turn 50 into the custom float 06C80000, one line each,
// worked by hand: 50 = 0.78125 x 2^6 (exponent 6, sign and exponent sign 0),
// and 0.78125 x 256 = 200 = C8, the rest of the mantissa zero.
#pragma once

inline constexpr char kFiftyToFloatSteps[] =
    "第一步: 判断数据 50 是正数还是负数,由此来产生 数符,这里数符 SF = 0\r\n"
    "第二步: 判断数据 50 是否小于0.5(即 2的 -1次方),由此来产生 阶符,这里阶符 JF = 0\r\n"
    "第三步: 对大于 1 的数据 50 进行除2运算,一直到余数小于1为止,由此来产生 阶码,与数符、阶符合成第一个数据 A1 = 6\r\n"
    "        以上数值经过一系列的计算后数据是 0.78125 保留在 A0中转入下一步计算;\r\n"
    "        这里请注意:对于0.5到1之间的数值,阶码是0,这里就不去计算了.\r\n"
    "第四步: 对A0进行三次乘以 256,每乘一次,就将数据的整数部分取出赋值到 A2 A3 A4 中去;\r\n"
    "        这时 A2 A3 A4 的值分别是   C8  00  00\r\n"
    "第五步: 这时,我们已经求出了数值 50  转换成 浮点数 就是 : 06C80000\r\n";
