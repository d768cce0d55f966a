# vordex_equate(): the `vordex equate` command from R, run in this process on the same engine.

#' Equate the scores of one test to another under item response theory
#'
#' Runs `vordex equate` (the same C++ engine as the command line, compiled into the package) and
#' returns its conversions: true-score equating (`tse`) and observed-score equating (`ose`) of the
#' FROM test's scores to TO-test scores, on the link theta(TO) = A * theta(FROM) + K computed from
#' the anchors or given. Each argument is one option of the command:
#'
#' | argument | `vordex equate` option |
#' |---|---|
#' | `from`, `to` | the FROM and TO item files |
#' | `model` | `--model` |
#' | `anchors`, `to_anchors` | `--anchors`, `--to-anchors` |
#' | `link_method` | `--link-method` |
#' | `A`, `K` | `--A`, `--K` |
#' | `methods` | `--method` |
#' | `points`, `range`, `weights` | `--points`, `--range LO:HI`, `--weights` |
#' | `D` | `--D` |
#' | `tse_low`, `true_scores` | `--tse-low`, `--true-scores` |
#' | `score` | `--score` |
#' | `exclude_items`, `to_exclude_items` | `--exclude-items`, `--to-exclude-items` |
#' | `pop1`, `pop1_scale`, `pop2`, `synthetic` | `--pop1`, `--pop1-scale`, `--pop2`, `--synthetic` |
#' | `se` | `--se` |
#' | `...` | any other option by its name, `_` for `-`: `from_D = 1.7` is `--from-D 1.7` |
#'
#' The results come from the command's `--json` document, read back without rounding.
#'
#' @param from,to The FROM test (whose scores are converted) and the TO test (whose scores they
#'   are converted to): each a data frame with the columns of a `vordex link` item file, as
#'   `read.csv()` gives it, or the name of an item file, passed to the command as it is. A data
#'   frame is written to a temporary CSV file with every number at 17 significant digits, so that a
#'   data frame read from a file gives the same results as the file (see [vordex_link()]).
#' @param model The response model: `"1pl"`, `"2pl"`, `"3pl"` or `"graded"` (the engine refuses
#'   nominal items, which have no category scores). `NULL` leaves it to the engine, which asks for it.
#' @param anchors,to_anchors The anchor items of a computed link, as for [vordex_link()]; left out
#'   when the link is given by `A` and `K`.
#' @param link_method The link computed from the anchors: `"mm"`, `"ms"`, `"hb"`, `"sl"`,
#'   `"hb-symmetric"` or `"sl-symmetric"` (`NULL`: the command's default, `sl`).
#' @param A,K The link given instead: slope and intercept, both or neither; then no anchors are read.
#' @param methods The equatings, of `"tse"` (true score) and `"ose"` (observed score). Left out,
#'   both.
#' @param points,range The ability grid: the link's criteria, and the points of the `normal`
#'   populations.
#' @param weights `"uniform"` or `"normal"`: the weights of the link's criteria over the grid.
#' @param D The scaling constant of both tests' slopes (`NULL`: the command's default, 1; 1.702 with
#'   `from_metric = "normal"`); `from_D` and `to_D` in `...` set one test's.
#' @param tse_low True scores at or below the lowest expected score: `"kolen"` (Kolen's line) or
#'   `"none"` (no value).
#' @param true_scores `NULL` (every integer score) or the true scores to equate, such as
#'   `c(2.5, 10, 17.25)`.
#' @param score `0` (categories score 0 to k-1) or `1` (1 to k).
#' @param exclude_items,to_exclude_items FROM and TO items left out of the scores, by number
#'   (`c(3, 6)` or `"1-12,15"`) or by name (such as an external anchor); `to_exclude_items` `NULL`:
#'   the `exclude_items` list.
#' @param pop1,pop2 The populations of the observed-score equating, on the TO scale: `"normal"`
#'   (the standard normal density on the grid points), `"normal:MEAN,SD"`, the name of a CSV file
#'   with the columns `theta,weight`, or a data frame with those columns (written to a temporary
#'   file at 17 significant digits, as the items are). `pop2` `NULL`: the `pop1` value.
#' @param pop1_scale `"to"` or `"from"`: population 1's points are on the FROM scale, carried by
#'   A theta + K.
#' @param synthetic The weights of populations 1 and 2 in the synthetic population.
#' @param se `NULL` (none) or `"bootstrap"`: the link's anchor bootstrap samples (`bootstrap = B`,
#'   `seed = S` in `...`) give every equivalent a standard error.
#' @param ... Further options of `vordex equate` by name: `from_metric`, `to_metric`, `from_D`,
#'   `to_D`, `from_format`, `to_format`, `from_form`, `to_form`, `from_items`, `to_items`,
#'   `categories`, `bootstrap`, `seed`, `screen`, `csv`, `plot`. A value `TRUE` gives the bare
#'   option; `FALSE` or `NULL` leaves it out. `json` is the package's own.
#' @return A list of class `vordex_equate`, the command's JSON document as R values:
#'   \describe{
#'     \item{`link`}{a data frame of one row: `method` (`"given"` for a given link), `symmetric`,
#'       `A`, `K`, `converged`, `anchors`, and with `screen` the list column `flagged`, the anchors
#'       the screen dropped.}
#'     \item{`model`, `score`, `from`, `to`}{the model, the category scoring, and for each test its
#'       file (`"from (data frame)"` for a data frame), items, items scored, lowest and highest
#'       score and lowest expected score.}
#'     \item{`bootstrap`}{with `se`: the samples, the seed and the failed links.}
#'     \item{`tse`}{with `tse`: a data frame, one row per FROM score: `score`, `theta` (on the TO
#'       scale; `NA`: none), `equivalent`, `interpolated`, `converged`, and `se` with `se`.}
#'     \item{`populations`}{with `ose`: `pop1`, `pop1_scale`, `pop2`, `synthetic` as the command
#'       reports them, and `points`, the number of points of each population.}
#'     \item{`ose`}{with `ose`: a data frame, one row per FROM score: `score`, `equivalent`,
#'       `from_freq`, `to_freq`, `eap`, `eap_sd`, and `se` with `se`.}
#'   }
#'   The attribute `table` holds the command's table, which the print method shows.
#'   A link or a true score that did not converge is reported with `converged` `FALSE` and a
#'   warning carrying the engine's text (the command's exit status 1). Any other failure (a bad
#'   option, an item or population file the engine refuses) is an R error with the engine's message.
#' @seealso [vordex_link()] for the linking alone.
#' @examples
#' x <- read.csv(system.file("extdata", "kb04-formx-3pl.csv", package = "vordex"))
#' y <- read.csv(system.file("extdata", "kb04-formy-3pl.csv", package = "vordex"))
#' eq <- vordex_equate(x, y, model = "3pl", anchors = seq(3, 36, by = 3), D = 1.7)
#' eq
#' eq$link
#' head(eq$tse)
#'
#' # A given link, true scores of one's choosing, and the book's population 1 (Form Y scale)
#' pop <- system.file("extdata", "kb04-pop-book.csv", package = "vordex")
#' vordex_equate(x, y, model = "3pl", A = 1.1, K = -0.5, D = 1.7,
#'               true_scores = c(10, 20.5, 30), pop1 = pop, synthetic = c(1, 0))
#'
#' # A population as a data frame: a normal density on 21 points of the TO scale
#' theta <- seq(-4, 4, length.out = 21)
#' vordex_equate(x, y, model = "3pl", A = 1.1, K = -0.5, D = 1.7, methods = "ose",
#'               pop1 = data.frame(theta = theta, weight = dnorm(theta, 0.2, 1.1)))$ose[1:5, ]
#' @export
vordex_equate <- function(from, to, model = NULL, anchors = NULL, to_anchors = NULL, link_method = NULL,
                          A = NULL, K = NULL, methods = c("tse", "ose"), points = 41, range = c(-4, 4),
                          weights = "uniform", D = NULL, tse_low = "kolen", true_scores = NULL, score = 0,
                          exclude_items = NULL, to_exclude_items = NULL, pop1 = "normal", pop2 = NULL,
                          pop1_scale = "to", synthetic = c(0.5, 0.5), se = NULL, ...) {
  scratch <- tempfile("vordex-")
  dir.create(scratch)
  on.exit(unlink(scratch, recursive = TRUE), add = TRUE)

  from_file <- item_file(from, "from", scratch)
  to_file <- item_file(to, "to", scratch)
  pop1_file <- population_file(pop1, "pop1", scratch)
  pop2_file <- population_file(pop2, "pop2", scratch)

  opts <- list(model = model, anchors = anchors, to_anchors = to_anchors, link_method = link_method,
               A = A, K = K, method = if (!missing(methods)) methods,
               points = points, range = range_text(range), weights = weights, D = D,
               tse_low = tse_low, true_scores = true_scores, score = score,
               exclude_items = exclude_items, to_exclude_items = to_exclude_items,
               pop1 = pop1_file$path, pop1_scale = pop1_scale, pop2 = pop2_file$path,
               synthetic = synthetic, se = se)
  extra <- list(...)
  if (length(extra)) {
    nm <- names(extra)
    if (is.null(nm) || any(!nzchar(nm))) stop("every option in ... needs a name, such as from_D = 1.7", call. = FALSE)
    if ("json" %in% nm) stop("option json is the package's own: the conversions come back as R values", call. = FALSE)
    opts <- c(opts, extra)
  }
  json_file <- file.path(scratch, "equate.json")
  args <- c(from_file$path, to_file$path, option_args(opts), "--json", json_file)

  run <- .equate_main(args)
  err <- relabel(run$err, from_file, to_file, pop1_file, pop2_file)
  if (!run$status %in% c(0L, 1L) || !file.exists(json_file)) stop(engine_message(err), call. = FALSE)

  res <- equate_document(.parse_json(paste(readLines(json_file, warn = FALSE, encoding = "UTF-8"), collapse = "\n")))
  res$from$file <- from_file$label
  res$to$file <- to_file$label
  if (!is.null(res$populations)) {
    res$populations$pop1 <- relabel(res$populations$pop1, pop1_file, pop2_file)
    res$populations$pop2 <- relabel(res$populations$pop2, pop1_file, pop2_file)
    # The pop2 default is pop1's value: then its points are pop1's.
    p2 <- if (is.null(pop2_file$path)) pop1_file else pop2_file
    res$populations$points <- c(pop1 = population_points(pop1_file, points), pop2 = population_points(p2, points))
  }
  attr(res, "table") <- relabel(run$out, from_file, to_file, pop1_file, pop2_file)
  if (nzchar(err)) warning(engine_message(err), call. = FALSE)
  res
}

#' @export
print.vordex_equate <- function(x, ...) {
  table <- attr(x, "table")
  if (is.null(table)) print(unclass(x)[intersect(c("link", "tse", "ose"), names(x))]) else cat(table)
  invisible(x)
}

# A population for the command: its text (normal, normal:MEAN,SD, a file name) as it is, a data
# frame written to the scratch folder.
population_file <- function(x, name, scratch) {
  if (is.null(x)) return(list(path = NULL, label = NULL, temp = NULL))
  if (is.character(x) && length(x) == 1L && !is.na(x)) return(list(path = x, label = x, temp = NULL))
  if (!is.data.frame(x))
    stop(name, " must be \"normal\", \"normal:MEAN,SD\", the name of a theta,weight file or a data frame with those columns",
         call. = FALSE)
  path <- file.path(scratch, paste0(name, ".csv"))
  write_items_csv(x, path)
  list(path = path, label = sprintf("%s (data frame)", name), temp = path)
}

# The number of points of a population the engine has read: the grid's for a normal density, the
# rows of its file (read with the engine's CSV scan) otherwise.
population_points <- function(pop, points) {
  if (grepl("^[[:space:]]*normal([[:space:]]*$|:)", pop$path, ignore.case = TRUE)) return(as.integer(points))
  cols <- .read_csv_columns(pop$path, character())
  if (length(cols)) length(cols[[1]]) else 0L
}

# The command's JSON document with its row arrays as data frames.
equate_document <- function(doc) {
  link <- doc$link
  flagged <- link$flagged
  link$flagged <- NULL
  link <- lapply(link, function(v) if (is.null(v)) NA_real_ else v)
  link$A <- as.double(link$A)
  link$K <- as.double(link$K)
  link <- as.data.frame(link, stringsAsFactors = FALSE, optional = TRUE)
  if ("flagged" %in% names(doc$link)) link$flagged <- I(list(if (is.null(flagged)) character() else as.character(flagged)))
  doc$link <- link
  if ("tse" %in% names(doc)) doc$tse <- rows_frame(doc$tse, c("interpolated", "converged"))
  if ("ose" %in% names(doc)) doc$ose <- rows_frame(doc$ose, character())
  class(doc) <- "vordex_equate"
  doc
}

# JSON rows as a data frame: every column a double except the named logical ones.
rows_frame <- function(rows, logical) {
  cols <- unique(unlist(lapply(rows, names)))
  out <- lapply(cols, function(col) unlist(lapply(rows, function(r) if (is.null(r[[col]])) NA else r[[col]])))
  names(out) <- cols
  for (col in cols) out[[col]] <- if (col %in% logical) as.logical(out[[col]]) else as.double(out[[col]])
  as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
}

# The command's JSON document as R values (for the tests: the same parser on the command's output).
parse_equate_json <- function(text) equate_document(.parse_json(paste(text, collapse = "\n")))

