// Linked into the suites whose statements meet a lost server connection.
//
// The PostgreSQL driver keeps, and never frees, what it allocated in
// SQLExecute for a statement that meets a connection the server has closed
// (ours is freed). The driver is built without frame pointers, so a leak
// check's stack ends in the driver and only its file name can be matched.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }
