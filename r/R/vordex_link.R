# vordex_link(): the `vordex link` command from R, run in this process on the same engine.

#' Link the item parameters of one test onto the scale of another
#'
#' Runs `vordex link` (the same C++ engine as the command line, compiled into the package) and
#' returns its results: for each method, the slope `A` and intercept `K` of
#' theta(TO) = A * theta(FROM) + K. Each argument is one option of the command:
#'
#' | argument | `vordex link` option |
#' |---|---|
#' | `from`, `to` | the FROM and TO item files |
#' | `model` | `--model` |
#' | `anchors`, `to_anchors` | `--anchors`, `--to-anchors` |
#' | `methods` | `--method` |
#' | `symmetric` | `--symmetric` |
#' | `points`, `range` | `--points`, `--range LO:HI` |
#' | `weights` | `--weights` |
#' | `D` | `--D` |
#' | `se`, `screen` | `--se`, `--screen` |
#' | `...` | any other option by its name, `_` for `-`: `from_metric = "normal"` is `--from-metric normal` |
#'
#' The results come from the command's `--json` document, the transformed FROM items from its
#' `--out` file, both read back without rounding.
#'
#' @param from,to The FROM test (carried onto the TO scale) and the TO test (whose scale is kept):
#'   each a data frame with the columns of a `vordex link` item file (`item,a,b,c` for 1-3PL,
#'   `item,a,b1,...,bk` for graded items, `item,a1,...,ak,c1,...,ck` for nominal items; names as
#'   the command reads them), as `read.csv()` gives them, or the name of an item file, passed to
#'   the command as it is (a relative name is read from the working directory). A data frame is
#'   written to a temporary CSV file with every number at 17 significant digits, so that a data
#'   frame read from a file gives the same results as the file; `NA` becomes an empty cell. Rows in
#'   the engine's messages count the header as row 1.
#' @param model The response model of every item: `"1pl"`, `"2pl"`, `"3pl"`, `"graded"`, `"nominal"`,
#'   `"gpcm"`, `"pcm"` or `"mcm"` as the engine lists them; `NULL` for item files with a `model`
#'   column (each item its own model), else the engine asks for it.
#' @param anchors The FROM anchor items by position or by name: a numeric vector such as
#'   `c(3, 6, 9)`, a character vector of item names such as `c("I31", "I32")`, or a list as the
#'   command takes it, such as `"1-12,15"` or `"I31,I32,5"` (a number or a range of numbers is a
#'   position, any other entry a name). `NULL`: the items whose names both tests hold, in FROM
#'   order (`pairs = FILE` in `...` reads from,to names of items renamed between the tests).
#' @param to_anchors The TO items paired in order with `anchors`, by position or by name (`NULL`:
#'   the same positions and names).
#' @param methods The methods to compute, of `"mm"` (mean/mean), `"ms"` (mean/sigma), `"hb"`
#'   (Haebara) and `"sl"` (Stocking-Lord). Left out, the command's default applies: all four, and
#'   `mm` and `hb` for nominal items.
#' @param symmetric `TRUE` adds the symmetric Haebara and Stocking-Lord criteria (both directions).
#' @param points The number of ability points of the grid.
#' @param range The lowest and highest ability point.
#' @param weights `"uniform"` (1 at every point) or `"normal"` (the standard normal density,
#'   summing to 1).
#' @param D The scaling constant D of both tests' slopes (1, the command's default, or such as 1.7
#'   for estimates made with it); passed as `--D` when it is not 1. `from_D` and `to_D` in `...` set
#'   one test's, and `from_metric = "normal"` means 1.702.
#' @param se `NULL` (none), `"jackknife"` (each anchor left out) or `"bootstrap"` (anchor pairs
#'   resampled; `bootstrap = B` and `seed = S` in `...` choose the samples): adds the columns
#'   `se_A`, `se_K`, `replicates`, `replicates_failed`, and for the bootstrap its intervals.
#' @param screen `NULL` (none) or `"robust-z"`, `"robust-z:CUT"`: drops drifted anchors before the
#'   linking.
#' @param ... Further options of `vordex link` by name: `pairs`, `strict_names`, `from_D`, `to_D`,
#'   `sep`, `decimal`, `from_metric`, `to_metric`, `from_format`,
#'   `to_format`, `from_form`, `to_form`, `from_items`, `to_items`, `categories`, `bootstrap`,
#'   `seed`, `out_method` (the method whose coefficients transform the items), `csv`, `plot`. A
#'   value `TRUE` gives the bare option; `FALSE` or `NULL` leaves it out. `json` and `out` are the
#'   package's own.
#' @return A data frame of class `vordex_link`, one row per method and direction, with the columns
#'   `method`, `symmetric`, `A`, `K`, `criterion`, `iterations`, `gradient_norm`, `converged` (and the
#'   standard error columns when `se` is given). Attributes: `items`, the FROM items transformed by
#'   the method `out_method` names (by default the first computed of SL, HB, MS, MM), as a data
#'   frame in the columns they came in; `link`, the rest of the command's JSON document (model,
#'   files, grid, anchor pairs, screening) as a list.
#'
#'   A method that did not converge is reported with `converged` `FALSE` and a warning carrying the
#'   engine's text (the command's exit status 1). Any other failure of the command (a bad option, an
#'   item file the engine refuses) is an R error with the engine's message.
#' @examples
#' x <- read.csv(system.file("extdata", "kb04-formx-3pl.csv", package = "vordex"))
#' y <- read.csv(system.file("extdata", "kb04-formy-3pl.csv", package = "vordex"))
#' res <- vordex_link(x, y, model = "3pl", anchors = seq(3, 36, by = 3))
#' res
#' head(attr(res, "items"))
#'
#' # File names work as well, and every option of the command is at hand
#' vordex_link(system.file("extdata", "kb04-formx-3pl.csv", package = "vordex"),
#'             system.file("extdata", "kb04-formy-3pl.csv", package = "vordex"),
#'             model = "3pl", anchors = "3,6,9,12,15,18,21,24,27,30,33,36", methods = c("hb", "sl"),
#'             symmetric = TRUE, weights = "normal", se = "jackknife")
#' @export
vordex_link <- function(from, to, model = NULL, anchors = NULL, to_anchors = NULL,
                        methods = c("mm", "ms", "hb", "sl"), symmetric = FALSE, points = 41,
                        range = c(-4, 4), weights = "uniform", D = 1, se = NULL, screen = NULL,
                        ...) {
  scratch <- tempfile("vordex-")
  dir.create(scratch)
  on.exit(unlink(scratch, recursive = TRUE), add = TRUE)

  from_file <- item_file(from, "from", scratch)
  to_file <- item_file(to, "to", scratch)
  out_file <- file.path(scratch, "out.csv")

  opts <- list(model = model, anchors = anchors, to_anchors = to_anchors,
               method = if (!missing(methods)) methods,
               symmetric = flag(symmetric, "symmetric"),
               points = points, range = range_text(range), weights = weights,
               D = if (!(is.numeric(D) && length(D) == 1L && !is.na(D) && D == 1)) D,
               se = se, screen = screen)
  extra <- list(...)
  if (length(extra)) {
    nm <- names(extra)
    if (is.null(nm) || any(!nzchar(nm))) stop("every option in ... needs a name, such as from_metric = \"normal\"", call. = FALSE)
    own <- intersect(nm, c("json", "out"))
    if (length(own)) stop("option ", own[1], " is the package's own: the results and items come back as R values", call. = FALSE)
    opts <- c(opts, extra)
  }
  args <- c(from_file$path, to_file$path, option_args(opts), "--json", "-", "--out", out_file)

  run <- .link_main(args)
  if (run$status == 1L && !nzchar(run$out) && grepl("^vordex link: --out: ", run$err)) {
    # The chosen method gave no coefficients to carry the items with: the results without them.
    run <- .link_main(utils::head(args, -2))
    if (run$status %in% c(0L, 1L) && nzchar(run$out))
      run$err <- paste0(run$err, "vordex link: the items are not transformed: the method --out applies gave no coefficients\n")
  }
  err <- relabel(run$err, from_file, to_file)
  if (!run$status %in% c(0L, 1L) || !nzchar(run$out)) stop(engine_message(err), call. = FALSE)

  doc <- .parse_json(run$out)
  res <- results_frame(doc$results)
  doc$results <- NULL
  doc$from$file <- from_file$label
  doc$to$file <- to_file$label
  attr(res, "link") <- doc
  if (file.exists(out_file)) attr(res, "items") <- read_items(out_file)
  class(res) <- c("vordex_link", "data.frame")
  if (nzchar(err)) warning(engine_message(err), call. = FALSE)
  res
}

#' @export
print.vordex_link <- function(x, ...) {
  cat(format_link_table(x), sep = "\n")
  invisible(x)
}

# The results table as the command prints it (its method rows), then the standard errors.
format_link_table <- function(x) {
  doc <- attr(x, "link")
  lines <- character()
  if (!is.null(doc)) {
    lines <- c(lines, sprintf("Linking %s (FROM, %d items) onto %s (TO, %d items): model %s, %d anchor pair%s",
                              doc$from$file, as.integer(doc$from$items), doc$to$file, as.integer(doc$to$items),
                              doc$model, length(doc$anchors), if (length(doc$anchors) == 1) "" else "s"),
               "")
  }
  moment <- x$method %in% c("MM", "MS")
  label <- paste0(x$method, ifelse(x$symmetric, " symmetric", ""))
  fixed6 <- function(v) ifelse(is.na(v), "nan", sprintf("%.6f", v))
  general <- function(v) ifelse(is.na(v), "nan", sprintf("%.6g", v))
  lines <- c(lines, "method        A            K            criterion     iterations  gradient norm  converged",
             paste0(formatC(label, width = -12), "  ",
                    formatC(fixed6(x$A), width = 11), "  ", formatC(fixed6(x$K), width = 11), "  ",
                    formatC(ifelse(moment, "-", general(x$criterion)), width = -12), "  ",
                    formatC(ifelse(moment, "-", as.character(x$iterations)), width = 10), "  ",
                    formatC(ifelse(moment, "-", general(x$gradient_norm)), width = -13), "  ",
                    ifelse(x$converged, "yes", "NO")))
  if ("se_A" %in% names(x)) {
    lines <- c(lines, "", "method        se(A)        se(K)",
               paste0(formatC(label, width = -12), "  ", formatC(fixed6(x$se_A), width = 11), "  ",
                      formatC(fixed6(x$se_K), width = 11)))
  }
  lines
}

# An item file for the command: a file name as it is, a data frame written to the scratch folder.
item_file <- function(x, side, scratch) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) return(list(path = x, label = x, temp = NULL))
  if (!is.data.frame(x)) stop(side, " must be a data frame or the name of an item file", call. = FALSE)
  path <- file.path(scratch, paste0(side, ".csv"))
  write_items_csv(x, path)
  list(path = path, label = sprintf("%s (data frame)", side), temp = path)
}

# A data frame as CSV: doubles at 17 significant digits, NA as an empty cell, text quoted when it
# holds a comma, a quote or a line break.
write_items_csv <- function(df, path) {
  cell <- function(v) {
    if (is.factor(v)) v <- as.character(v)
    out <- if (is.double(v)) sprintf("%.17g", v) else enc2utf8(as.character(v))
    out[is.na(v)] <- ""
    quote <- grepl("[\",\r\n]", out) | grepl("^ | $", out)
    out[quote] <- paste0("\"", gsub("\"", "\"\"", out[quote], fixed = TRUE), "\"")
    out
  }
  header <- cell(enc2utf8(names(df)))
  body <- if (nrow(df) > 0L && ncol(df) > 0L) do.call(paste, c(lapply(df, cell), sep = ",")) else character()
  con <- file(path, open = "wb")
  on.exit(close(con))
  writeLines(c(paste(header, collapse = ","), body), con, sep = "\n", useBytes = TRUE)
}

# The transformed items as a data frame: the item column as text, the parameters as numbers read
# exactly as written.
read_items <- function(path) {
  cols <- .read_csv_columns(path, c("item", "Item", "ITEM"))
  as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
}

flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) stop(name, " must be TRUE or FALSE", call. = FALSE)
  x
}

range_text <- function(range) {
  if (is.character(range)) return(range)
  if (!is.numeric(range) || length(range) != 2L) stop("range must be two numbers, lowest and highest ability point", call. = FALSE)
  paste0(number_text(range[1]), ":", number_text(range[2]))
}

number_text <- function(v) ifelse(is.double(v) & !is.na(v), sprintf("%.17g", v), as.character(v))

# Options as command-line words, --name=value, so that a value such as -4:4 is never read as an option.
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
    args <- c(args, paste0(flag, "=", paste(number_text(v), collapse = ",")))
  }
  args
}

# The engine's text with the temporary files named as the data frames they hold.
relabel <- function(text, ...) {
  for (f in list(...)) if (!is.null(f$temp)) text <- gsub(f$temp, f$label, text, fixed = TRUE)
  text
}

engine_message <- function(err) sub("\n+$", "", err)

# The results of the JSON document as a data frame, columns in the order the engine writes them.
results_frame <- function(results) {
  cols <- unique(unlist(lapply(results, names)))
  out <- lapply(cols, function(col) {
    values <- lapply(results, function(r) if (is.null(r[[col]])) NA else r[[col]])
    unlist(values)
  })
  names(out) <- cols
  if (!length(results)) out <- lapply(out, function(v) v[0])
  out <- as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
  counts <- c("method", "symmetric", "converged", "iterations", "replicates", "replicates_failed")
  for (col in setdiff(names(out), counts)) out[[col]] <- as.double(out[[col]])
  out
}

# The command's JSON document as R values (for the tests: the same parser on the command's output).
parse_link_json <- function(text) {
  doc <- .parse_json(paste(text, collapse = "\n"))
  doc$results <- results_frame(doc$results)
  doc
}
