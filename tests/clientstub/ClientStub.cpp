// A stand-in client library for the loader's tests: it exports the names the
// loader looks up and nothing behind them but the version text. Built twice:
// without TK_STUB_WITH_ALL_REQUIRED it lacks mysql_affected_rows; with it, it
// has every required function and none of the optional ones. Nothing here
// talks to a server.

#define TK_STUB_EXPORT extern "C" __attribute__((visibility("default")))

TK_STUB_EXPORT const char* mysql_get_client_info() { return TK_STUB_VERSION; }

#define TK_STUB_FUNCTION(name) \
    TK_STUB_EXPORT int name() { return 0; }

TK_STUB_FUNCTION(mysql_get_server_info)
TK_STUB_FUNCTION(mysql_init)
TK_STUB_FUNCTION(mysql_real_connect)
TK_STUB_FUNCTION(mysql_close)
TK_STUB_FUNCTION(mysql_escape_string)
TK_STUB_FUNCTION(mysql_real_query)
TK_STUB_FUNCTION(mysql_store_result)
TK_STUB_FUNCTION(mysql_use_result)
TK_STUB_FUNCTION(mysql_free_result)
TK_STUB_FUNCTION(mysql_fetch_fields)
TK_STUB_FUNCTION(mysql_num_fields)
TK_STUB_FUNCTION(mysql_fetch_lengths)
TK_STUB_FUNCTION(mysql_data_seek)
TK_STUB_FUNCTION(mysql_fetch_row)
TK_STUB_FUNCTION(mysql_num_rows)
TK_STUB_FUNCTION(mysql_insert_id)
TK_STUB_FUNCTION(mysql_errno)
TK_STUB_FUNCTION(mysql_error)
#ifdef TK_STUB_WITH_ALL_REQUIRED
TK_STUB_FUNCTION(mysql_affected_rows)
#else
// Present in the partial stub so that the loader must look past the gap.
TK_STUB_FUNCTION(mysql_next_result)
#endif
