/*
 * Builds four constant command menus, each pairing a caption with a fixed array of items. Most
 * items are made by CommandItem from a caption and a number, and kMenuLine splits the items into
 * groups. Every list ends with kToolsItem, and most lists also carry the shared clear-column and
 * replay entries. The item arrays sit in an unnamed namespace and are reached through the four
 * menus.
 */
#include "protocol/commandmenu.h"

#include <array>

#include "protocol/protocoltable.h"

namespace protocol {
namespace {

// The array's size is deduced from its initializers, so adding or removing an item needs no count
// to change. This is the only list whose replay entry is kReplayOnItem; the register and recorder
// lists use the disabled one, and the T50L list has none.
constexpr std::array kQmItems{CommandItem("读取动态数据(RD)", 10),
                              CommandItem("读取静态数据(RR)", 20),
                              CommandItem("读取动/静态数据(RR/RD)", 31),
                              kMenuLine,
                              CommandItem("读取本行(RE)", 40),
                              CommandItem("逐个读取(RE)", 50),
                              CommandItem("多个读取(RE)", 60),
                              kMenuLine,
                              kClearColumnItem,
                              kMenuLine,
                              kReplayOnItem,
                              kToolsItem};

// OKTAV meters have no fixed-row read.
constexpr CommandMenuItem kFixedRead{"固定读取数据", MenuAction::SetCommand, 40, false, OKTAVProtocol};
// kFixedRead is written out in full rather than made by CommandItem, so that its further fields,
// false and OKTAVProtocol, can be set. It uses the number 40, which kQmItems also gives its row
// read.
constexpr std::array kRegisterItems{CommandItem("逐个读取数据", 50),
                                    kFixedRead,
                                    CommandItem("多个读取数据", 60),
                                    CommandItem("读取板卡类型", 80),
                                    CommandItem("通讯测试(固定)", 90),
                                    CommandItem("通讯测试(递增)", 91),
                                    kMenuLine,
                                    kClearColumnItem,
                                    kMenuLine,
                                    kDisabledReplayOnItem,
                                    kToolsItem};

// The two captions given as CommandMenuItem{...} alone carry no number, unlike the CommandItem
// entries around them.
constexpr std::array kRecorderItems{CommandItem("实时测量数据", 10),
                                    CommandMenuItem{"仪表组态数据"},
                                    kMenuLine,
                                    CommandMenuItem{"历史数据"},
                                    kMenuLine,
                                    kClearColumnItem,
                                    kMenuLine,
                                    kDisabledReplayOnItem,
                                    kToolsItem};

// The time and accumulated values of the T50L sit in rows of their own:
// they are read row by row; "全部数据" reads several rows at once.
constexpr std::array kT50lItems{CommandItem("读时间值", 10),
                                CommandItem("实时数据", 10),
                                kMenuLine,
                                CommandItem("日累积值", 50),
                                CommandItem("月累积值", 50),
                                CommandItem("年累积值", 50),
                                CommandItem("总累积值", 50),
                                kMenuLine,
                                CommandItem("全部数据", 60),
                                kToolsItem};

}  // namespace

// Each menu pairs a caption with one of the arrays above.
constexpr CommandMenu kQmCommandMenu{"通讯类型1", kQmItems};
constexpr CommandMenu kRegisterCommandMenu{"通讯类型2", kRegisterItems};
constexpr CommandMenu kRecorderCommandMenu{"通讯类型3", kRecorderItems};
constexpr CommandMenu kT50lCommandMenu{"通讯类型4", kT50lItems};

}  // namespace protocol
