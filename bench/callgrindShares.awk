# Splits the instructions (Ir) of one callgrind output file into the platform's share (the
# calls into hostwin, the stand-in bridge library and the test plug-ins, with everything they
# run), the allocator's share (malloc, free and operator new and delete called from anywhere
# else) and the rest, the library's own work. Prints "total platform allocator own".
#
# A cost line right after a "calls=" line is the inclusive cost of that call; "cob=" and
# "cfn=" name the callee of the next call, "ob=" and "fn=" the function the lines belong to.
function named(rest, table,    id, after) {
  if (rest !~ /^\([0-9]+\)/) return rest
  id = substr(rest, 2, index(rest, ")") - 2)
  after = substr(rest, index(rest, ")") + 1)
  sub(/^ /, "", after)
  if (after != "") table[id] = after
  return table[id]
}
function platform(object) { return object ~ /hostwin|kopcibrd|kovyrtestplugin/ }
function allocator(function_) {
  return function_ ~ /^(malloc|free|calloc|realloc|cfree|posix_memalign|aligned_alloc|__libc_(malloc|free|calloc|realloc))$/ ||
         function_ ~ /^operator (new|delete)/
}
/^ob=/ { object = named(substr($0, 4), objects); next }
/^fn=/ { fn = named(substr($0, 4), functions); next }
/^cob=/ { callee_object = named(substr($0, 5), objects); next }
/^cfn=/ { callee = named(substr($0, 5), functions); next }
/^calls=/ { inclusive = 1; next }
/^(summary|totals):/ { if (total == 0) total = $2; next }
/^[0-9+*-]/ {
  if (!inclusive) next
  inclusive = 0
  into = callee_object != "" ? callee_object : object
  if (!platform(object) && platform(into)) shared += $2
  else if (!platform(object) && !allocator(fn) && allocator(callee)) allocated += $2
  callee_object = ""
  next
}
END { printf "%d %d %d %d\n", total, shared, allocated, total - shared - allocated }
