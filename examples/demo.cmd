/* The tovel demo: run as `tovel demo` with TOVEL naming this directory. */
say 'tovel demo: writing to the log'
call Log 'demo started'
call Log 'demo finished'
say 'tovel demo: done'
