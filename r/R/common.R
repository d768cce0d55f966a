# What the three commands' R faces share: the files handed to the engine, the options the user gave
# as command-line words, method names, and running a command in this process.

# Runs a command of the engine (one of the glue's .*_main) with args. An interrupt in R stops the
# engine between samples and links; it comes back here as a condition of class vordex_interrupt.
run_command <- function(main, name, args) {
  run <- main(args)
  if (isTRUE(run$interrupted)) {
    stop(structure(class = c("vordex_interrupt", "interrupt", "error", "condition"),
                   list(message = sprintf("vordex %s: interrupted", name), call = NULL)))
  }
  run
}

# The options in `...`: each named (help = TRUE is answered before any of this), none of the
# package's own; NULL and FALSE left out later by option_args().
dot_options <- function(extra, own, example) {
  if (!length(extra)) return(list())
  nm <- names(extra)
  if (is.null(nm) || any(!nzchar(nm))) stop("every option in ... needs a name, such as ", example, call. = FALSE)
  taken <- intersect(nm, own)
  if (length(taken)) stop("option ", taken[1], " is the package's own: the results come back as R values", call. = FALSE)
  extra
}

# help = TRUE in `...`: the command's own help, printed, its text returned invisibly.
wants_help <- function(extra) {
  if (!"help" %in% names(extra) || is.null(extra$help) || isFALSE(extra$help)) return(FALSE)
  if (!isTRUE(extra$help)) stop("help = TRUE prints the command's help; help takes no other value", call. = FALSE)
  TRUE
}
command_help <- function(main, name) {
  run <- run_command(main, name, "--help")
  cat(run$out)
  invisible(run$out)
}

# An item file for the command: a file name as it is; anything as_vordex_items() takes written to
# the scratch folder.
item_file <- function(x, side, scratch) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) return(list(path = x, label = x, temp = NULL))
  x <- tryCatch(as_vordex_items(x), error = function(e) {
    stop(side, " must be the name of an item file or items as_vordex_items() takes: ", conditionMessage(e), call. = FALSE)
  })
  if (!is.data.frame(x)) stop(side, " holds the items of several forms: choose one, such as as_vordex_items(x)$items[[1]]", call. = FALSE)
  path <- file.path(scratch, paste0(side, ".csv"))
  write_items_csv(x, path)
  list(path = path, label = sprintf("%s (data frame)", side), temp = path)
}

# A data frame as CSV: doubles at 17 significant digits, NA as an empty cell, text quoted when it
# holds a comma, a quote or a line break.
write_items_csv <- function(df, path) {
  cell <- function(v) {
    if (is.factor(v)) v <- as.character(v)
    out <- if (is.double(v)) sprintf("%.17g", v) else utf8_text(as.character(v))
    out[is.na(v)] <- ""
    quote <- grepl("[\",\r\n]", out, useBytes = TRUE) | grepl("^ | $", out, useBytes = TRUE)
    out[quote] <- paste0("\"", gsub("\"", "\"\"", out[quote], fixed = TRUE, useBytes = TRUE), "\"")
    out
  }
  header <- cell(names(df))
  body <- if (nrow(df) > 0L && ncol(df) > 0L) do.call(paste, c(lapply(df, cell), sep = ",")) else character()
  con <- file(path, open = "wb")
  on.exit(close(con))
  writeLines(c(paste(header, collapse = ","), body), con, sep = "\n", useBytes = TRUE)
}

# Text as UTF-8. Text of no declared encoding is the locale's; in a UTF-8 locale it must be UTF-8
# already (R would turn a stray byte into "<ff>"): such text is an R error naming it.
utf8_text <- function(v, what = "a text cell") {
  v <- as.character(v)
  bad <- !is.na(v) & Encoding(v) == "unknown" & !validUTF8(v) & isTRUE(l10n_info()[["UTF-8"]])
  if (any(bad)) {
    stop(what, " is not UTF-8 text: ", encodeString(v[bad][1], quote = "\""),
         " (declare its encoding with Encoding() or convert it with iconv())", call. = FALSE)
  }
  enc2utf8(v)
}

# The transformed items as a data frame: the item column as text, the parameters as numbers read
# exactly as written.
read_items <- function(path) {
  cols <- .read_csv_columns(path, c("item", "Item", "ITEM"))
  as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
}

flag <- function(x, name) {
  if (is.null(x)) return(NULL)
  if (!is.logical(x) || length(x) != 1L || is.na(x)) stop(name, " must be TRUE or FALSE", call. = FALSE)
  x
}

range_text <- function(range) {
  if (is.null(range) || is.character(range)) return(range)
  if (!is.numeric(range) || length(range) != 2L) stop("range must be two numbers, lowest and highest ability point", call. = FALSE)
  paste0(number_text(range[1]), ":", number_text(range[2]))
}

number_text <- function(v) ifelse(is.double(v) & !is.na(v), sprintf("%.17g", v), as.character(v))

# Options as command-line words, --name=value, so that a value such as -4:4 is never read as an
# option. Only what the user gave: NULL and FALSE are left out, so the command's defaults apply.
option_args <- function(opts) {
  args <- character()
  for (name in names(opts)) {
    v <- opts[[name]]
    if (is.null(v) || isFALSE(v)) next
    flag <- paste0("--", gsub("_", "-", name, fixed = TRUE))
    if (isTRUE(v)) {
      args <- c(args, flag)
      next
    }
    if (!is.atomic(v) || length(v) == 0L) stop("option ", name, ": expected a value such as a number or a text", call. = FALSE)
    if (anyNA(v)) stop("option ", name, " is NA", call. = FALSE)
    if (is.character(v)) v <- utf8_text(v, paste("option", name))
    args <- c(args, paste0(flag, "=", paste(number_text(v), collapse = ",")))
  }
  args
}

# Method names as the package spells them, in and out: the words the commands take (mm, ms, hb,
# sl; a chain's haberman, haberman-robust), a symmetric variant as its method and symmetric = TRUE.
# The engine's outputs name a method by its code ("SL"): method_names() gives its word; any other
# name (given, haberman) stays as it is.
method_names <- function(codes) {
  if (is.null(codes)) return(NULL)
  codes <- as.character(codes)
  table <- .method_table()
  hit <- match(codes, table$code)
  ifelse(is.na(hit), codes, table$method[hit])
}

# A name as the user gave it ("SL", " hb-Sym"), read by the commands' own reader: its method's word
# and whether the symmetric variant is meant. A name that reader does not know (a chain's
# "Haberman") is its lower-case text, not symmetric.
method_key <- function(text) {
  read <- .method_names(as.character(text))
  other <- is.na(read$method)
  read$method[other] <- tolower(trimws(as.character(text)[other]))
  read$symmetric[other] <- FALSE
  read
}

# How a picture and a report page name a test given as items rather than as a file: by the
# expression the caller wrote for it (kb04_formx_3pl), not the temporary file it is written to. A
# label the caller gives (label_from, label_to) wins.
frame_labels <- function(from_file, to_file, from_expr, to_expr, extra) {
  out <- list()
  if (!is.null(from_file$temp) && !is.null(from_expr) && is.null(extra$label_from)) out$label_from <- from_expr
  if (!is.null(to_file$temp) && !is.null(to_expr) && is.null(extra$label_to)) out$label_to <- to_expr
  out
}
expr_text <- function(e) paste(deparse(e, width.cutoff = 500L), collapse = " ")

# The engine's text with the temporary files named as the data frames they hold.
relabel <- function(text, ...) {
  for (f in list(...)) if (!is.null(f$temp)) text <- gsub(f$temp, f$label, text, fixed = TRUE, useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}

engine_message <- function(err) sub("\n+$", "", err)

# A JSON file the command wrote, as R values.
read_json_file <- function(path) .parse_json(paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n"))

# A scratch folder for one call, removed when the calling function returns.
scratch_dir <- function(envir = parent.frame()) {
  scratch <- tempfile("vordex-")
  dir.create(scratch)
  do.call(on.exit, list(substitute(unlink(s, recursive = TRUE), list(s = scratch)), add = TRUE), envir = envir)
  scratch
}
