/* The exports of the Trellan data-collector library, in ordinal order.
 *
 * Types: int is 32-bit signed, double IEEE-754, texts zero-terminated byte
 * strings in code page 936 (GBK), as the configuration stores them; paths
 * are passed to the file system unchanged. Plain C linkage and the
 * platform's default calling convention (the caller removes arguments).
 * Any host thread may call any export at any time: each holds the
 * library's lock for its work only, never while a window waits for the
 * user (the settings page edits a copy, and collection pauses while it is
 * open), and one called from inside another on the same thread (a host
 * callback run while one works) does nothing and answers its failure value
 * (GetValue and Read: 9999.0, no value).
 *
 * The windows (Config's settings page, the parameter views of
 * RuntimeConfig, the message of an unreadable archive) live on one thread
 * for good, the windows' thread: the thread of the host's Qt application;
 * for a host without one, the process's main thread, on which the library
 * makes its own application at the first window call (given a display:
 * $DISPLAY, $WAYLAND_DISPLAY or $QT_QPA_PLATFORM), whichever thread calls
 * first. Call Config and RuntimeConfig on that thread; on any other nothing
 * opens and nothing changes (Config returns 0 and RuntimeConfig 0; the
 * message goes to stderr): hand the call to the windows' thread. A host
 * without a Qt application serves the open views by calling exports on its
 * main thread (each call, once done, delivers their events). A view stays
 * open until its own buttons close it or OnStop stops running collection;
 * LoadSetting, LoadConfig and Config pause running collection for their
 * change and leave the views open (a meter removed on the settings page
 * takes its view with it).
 *
 * Unloading (dlclose) first deletes every window the library made, on the
 * windows' thread (unload there), then stops collection (a write still
 * waiting goes out first, within a second per line, or is dropped) and
 * deletes the configuration. Nothing of the library stays in the host's Qt
 * application, and the library may be loaded again. The library's own
 * application (and Qt with it) stays in a host without Qt for the next load.
 * Unloaded on another thread while views are open, the library cannot close
 * them and says so on stderr; in a Qt host their next event then calls code
 * that is gone, and in a host without Qt no window opens again in that
 * process. While Config's settings page or LoadSetting's message box is
 * open, the library holds itself loaded: an unload then (from a handler of
 * the host on the windows' thread, or from another thread) stops collection,
 * closes the views, says on stderr that the library stays loaded until the
 * window closes, and lets the window end as its user ends it (Config then
 * returns 0, and nothing of the page is applied); the library stays mapped
 * with an empty configuration, a later load takes it up afresh, and its
 * next unload unmaps it.
 *
 * A write answered 1 is kept until it has gone out on its line: at OnStop
 * and at unload it goes out within two seconds, or it is dropped, told on
 * stderr with its station, meter, value and the value asked for, and the
 * value shows its last reading again. A write whose meter or station the
 * settings page removes is dropped and told the same way.
 *
 * A serial line is opened by one station only, whoever the caller is. Every export catches
 * everything it could throw. Files of the host's folder (Trellan.cfg, support/QM.dev,
 * support/QM.ini, Trellan.INI) are looked up in $TRELLAN_HOME, else in the
 * current directory; port COM<n> is the device $TRELLAN_COM<n>, else
 * /dev/ttyS<n-1>. */
#ifndef TRELLAN_TRELLAN_H
#define TRELLAN_TRELLAN_H

#ifdef __cplusplus
extern "C" {
#endif

const char* GetValueName(int index);              /* 1: "" for no value */
int GetValueCount(void);                          /* 2 */
int Run(void);                                    /* 3: 0 */
double Read(int index);                           /* 4: as GetValue */
int Write(int index, double value);               /* 5: 1 when queued; 0 when nothing was queued: no such
                                                     value, not collecting, the line not open (another
                                                     program holds it, or it does not exist), the meter
                                                     not answering, a constant, or a value the value's
                                                     frame cannot hold */
int GetError(void);                               /* 6: 0 */
double GetValue(int index);                       /* 7: 0.0 none, 9999.0 never answered */
int SaveValue(int index, double value);           /* 8: 0, or -1 for no value */
int GetString(void);                              /* 9-12: no effect, 0; arguments are not read */
int SaveString(void);
int WriteString(void);
int ReadString(void);
int GetVarType(void);                             /* 13: 2 */
int OnRun(void);                                  /* 14: starts collecting, 1 */
int OnStop(void);                                 /* 15: stops collecting and closes the views, 0; while
                                                     stopped it does nothing, 0 */
int Config(void);                                 /* 16: settings page: 1 when closed with OK, else 0,
                                                     nothing changed; also 0 when no page was shown (not
                                                     the windows' thread, no display, the page already
                                                     open), with the reason on stderr */
int GetMeterCount(void);                          /* 17 */
const char* GetMeterName(int index);              /* 18: "name(station-address)", "" for none */
int RuntimeConfig(int index);                     /* 19: nonzero when the meter's view is open; 0 when no
                                                     view is (no such meter, not the windows' thread, no
                                                     display) */
void SaveSetting(const char* path);               /* 20 */
void LoadSetting(const char* path);               /* 21: appends the stations read */
int SaveConfig(void);                             /* 22: SaveSetting of Trellan.cfg: 0, or -1 when it could
                                                     not be written or is write-protected (the old file is
                                                     kept whole) */
int LoadConfig(void);                             /* 23: LoadSetting of Trellan.cfg, 0 */

#ifdef __cplusplus
}
#endif

#endif
