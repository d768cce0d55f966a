# The results as R objects: coef, vcov, summary, as.data.frame and plot for the link, equate and
# chain results.

#' Constants, covariances, summaries, tables and pictures of the results
#'
#' The usual R functions on the results of [vordex_link()], [vordex_equate()] and [vordex_chain()].
#'
#' * `coef()`: the slope `A` and intercept `K` of theta(TO) = A * theta(FROM) + K, as a matrix with
#'   the columns `A` and `K` and one row per method of a link (named as `vordex_methods()` names
#'   them, a symmetric variant `"hb-symmetric"`), the one row of an equating's link, or one row per
#'   form of a chain for one `method` (by default its first).
#' * `vcov()`: the 2 x 2 covariance matrix of `A` and `K` of one method (a link; by default the one
#'   that carried the items) or of one form and method (a chain), from the standard errors of a run
#'   with `se`. The resampled standard errors come without their covariance: the off-diagonal
#'   cells are `NA` unless the results hold a `cov_AK` column, as those of `se = "delta"` do. An
#'   error without standard errors.
#' * `summary()`: an object of class `summary.vordex_link`, `summary.vordex_equate` or
#'   `summary.vordex_chain` with its own print method: the inputs in one line and the constants (or
#'   the conversions' ranges) as a table.
#' * `as.data.frame()`: one of the result's tables as a tidy long data frame, one row per
#'   observation: for a link `"results"` (one row per method), `"items"` (the transformed items),
#'   `"anchors"` (the anchor pairs); for an equating `"conversions"` (one row per method and score,
#'   the columns of both equatings, `NA` where a column is not the method's) and `"link"`; for a
#'   chain `"forms"`, `"links"`, `"paths"` (every path of every form), `"tests"` (the Wald tests
#'   of paths and rings of a run with `test`), `"residuals"` (the
#'   simultaneous fits' residuals, with their `method`) and `"items"` (the carried items, with their
#'   `form`, with `items = TRUE`).
#' * `plot()`: base graphics. A link: its lines theta(TO) = A theta + K over the grid, one per method,
#'   and the anchors' drift panels: each anchor's FROM parameters carried by the applied method
#'   against its TO parameters (slopes and locations), on the line of no drift. An equating: each
#'   conversion's equivalents by score, and their difference from the score with bands of 1.96
#'   standard errors (with `se`). A chain: each form's `A` and `K` by method, with intervals of 1.96
#'   standard errors (with `se`).
#'
#' @param object,x A result of [vordex_link()], [vordex_equate()] or [vordex_chain()] (or its summary).
#' @param method The method (a chain: of its `forms` table; a link's `vcov`: of its `results`).
#' @param form The form of a chain.
#' @param table The table `as.data.frame()` gives (see above).
#' @param row.names,optional As for [as.data.frame()]; `row.names` replaces the row names.
#' @param ... Passed on to the plotting functions (`plot()`), else unused.
#' @return See above; `plot()` returns its object invisibly.
#' @examples
#' l <- vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = seq(3, 36, by = 3),
#'                  se = "jackknife")
#' coef(l)
#' vcov(l)
#' summary(l)
#' subset(as.data.frame(l), method == "sl")
#' plot(l)
#' eq <- vordex_equate(link = l)
#' head(as.data.frame(eq))
#' plot(eq)
#' @name vordex-results
NULL

# The row names of a link's methods: the method, its symmetric variant "hb-symmetric".
method_labels <- function(method, symmetric) paste0(method, ifelse(symmetric, "-symmetric", ""))

# The rows of a results table as an A, K matrix named by `rows`.
ak_matrix <- function(df, rows) {
  m <- cbind(A = as.double(df$A), K = as.double(df$K))
  rownames(m) <- rows
  m
}

# The covariance matrix of A and K from one row with se_A, se_K (and cov_AK where there is one).
ak_vcov <- function(row, what) {
  if (!nrow(row)) stop("no ", what, " in the results", call. = FALSE)
  if (!all(c("se_A", "se_K") %in% names(row)) || !is.finite(row$se_A[1]) || !is.finite(row$se_K[1]))
    stop("no standard errors of ", what, ": run with se = \"jackknife\", \"bootstrap\" or \"delta\"", call. = FALSE)
  cov <- if ("cov_AK" %in% names(row)) row$cov_AK[1] else NA_real_
  matrix(c(row$se_A[1]^2, cov, cov, row$se_K[1]^2), 2, 2, dimnames = list(c("A", "K"), c("A", "K")))
}

# A tidy frame with plain row names (or the caller's).
tidy <- function(df, row.names = NULL) {
  df <- as.data.frame(df, stringsAsFactors = FALSE, optional = TRUE)
  rownames(df) <- row.names
  df
}

# The rows of several frames in one, each frame's missing columns NA.
bind_rows <- function(frames) {
  frames <- Filter(function(f) !is.null(f) && nrow(f) > 0L, frames)
  if (!length(frames)) return(data.frame())
  cols <- unique(unlist(lapply(frames, names)))
  frames <- lapply(frames, function(f) {
    for (col in setdiff(cols, names(f))) f[[col]] <- rep(NA, nrow(f))
    f[cols]
  })
  do.call(rbind, frames)
}

# ---- vordex_link ----

#' @rdname vordex-results
#' @export
coef.vordex_link <- function(object, ...) ak_matrix(object$results, method_labels(object$results$method, object$results$symmetric))

#' @rdname vordex-results
#' @export
vcov.vordex_link <- function(object, method = object$applied, ...) {
  key <- method_key(method)
  r <- object$results
  ak_vcov(r[r$method == key$method & r$symmetric == key$symmetric, , drop = FALSE],
          paste("method", method_labels(key$method, key$symmetric)))
}

#' @rdname vordex-results
#' @export
as.data.frame.vordex_link <- function(x, row.names = NULL, optional = FALSE, ..., table = c("results", "items", "anchors")) {
  table <- match.arg(table)
  tidy(if (is.null(x[[table]])) data.frame() else x[[table]], row.names)
}

#' @rdname vordex-results
#' @export
summary.vordex_link <- function(object, ...) {
  r <- object$results
  keep <- intersect(c("method", "symmetric", "A", "K", "se_A", "se_K", "cov_AK", "converged"), names(r))
  structure(list(model = object$model, from = object$from, to = object$to, anchors = NROW(object$anchors),
                 applied = object$applied, coefficients = tidy(r[keep])),
            class = "summary.vordex_link")
}

#' @export
print.summary.vordex_link <- function(x, ...) {
  cat(sprintf("Link of %s (FROM, %d items) onto %s (TO, %d items), model %s, %d anchor pairs\n",
              x$from$file, as.integer(x$from$items), x$to$file, as.integer(x$to$items), x$model, as.integer(x$anchors)))
  cat("theta(TO) = A * theta(FROM) + K; the items carried by", x$applied, "\n\n")
  print(x$coefficients, row.names = FALSE)
  invisible(x)
}

#' @rdname vordex-results
#' @export
plot.vordex_link <- function(x, ...) {
  r <- x$results
  theta <- x$grid$points
  if (is.null(theta)) theta <- seq(-4, 4, length.out = 41)
  colours <- grDevices::hcl.colors(max(2L, nrow(r)), "Dark 3")[seq_len(nrow(r))]
  labels <- method_labels(r$method, r$symmetric)
  drift <- anchor_drift(x)
  old <- graphics::par(mfrow = c(1L, 1L + length(drift)))
  on.exit(graphics::par(old))
  finite <- is.finite(r$A) & is.finite(r$K)
  lines <- outer(theta, r$A[finite]) + rep(r$K[finite], each = length(theta))
  graphics::matplot(theta, lines, type = "l", lty = 1, col = colours[finite], xlab = "theta (FROM)", ylab = "theta (TO)",
                    main = "Linking lines", ...)
  graphics::legend("topleft", legend = labels[finite], col = colours[finite], lty = 1, bty = "n")
  for (p in names(drift)) {
    d <- drift[[p]]
    lim <- range(c(d$from, d$to), finite = TRUE)
    graphics::plot(d$to, d$from, xlim = lim, ylim = lim, pch = 19, xlab = paste("TO", p),
                   ylab = paste("FROM", p, "carried by", x$applied), main = paste("Anchor drift:", p), ...)
    graphics::abline(0, 1, lty = 2)
  }
  invisible(x)
}

# The anchors' FROM parameters as the applied method carried them and their TO parameters: the
# slopes (a, a1, ...) and the locations (b, b1, ...), each a data frame of from, to.
anchor_drift <- function(x) {
  from <- x$items
  to <- x$inputs$to_items
  pairs <- x$anchors
  if (is.null(from) || is.null(to) || !NROW(pairs) || !all(c("from_number", "to_number") %in% names(pairs))) return(list())
  out <- list()
  for (kind in c(slopes = "^a[0-9]*$", locations = "^b[0-9]*$")) {
    cols <- intersect(grep(kind, names(from), value = TRUE), names(to))
    if (!length(cols)) next
    f <- unlist(lapply(cols, function(col) suppressWarnings(as.double(from[[col]][pairs$from_number]))))
    t <- unlist(lapply(cols, function(col) suppressWarnings(as.double(to[[col]][pairs$to_number]))))
    out[[if (kind == "^a[0-9]*$") "slopes" else "locations"]] <- data.frame(from = f, to = t)
  }
  out
}

# ---- vordex_equate ----

#' @rdname vordex-results
#' @export
coef.vordex_equate <- function(object, ...) {
  l <- object$link
  ak_matrix(l, if (identical(l$method, "given")) "given" else method_labels(l$method, isTRUE(l$symmetric)))
}

#' @rdname vordex-results
#' @export
as.data.frame.vordex_equate <- function(x, row.names = NULL, optional = FALSE, ..., table = c("conversions", "link")) {
  table <- match.arg(table)
  if (table == "link") return(tidy(x$link, row.names))
  frames <- lapply(intersect(c("tse", "ose"), names(x)), function(m) cbind(method = m, x[[m]], stringsAsFactors = FALSE))
  tidy(bind_rows(frames), row.names)
}

#' @rdname vordex-results
#' @export
summary.vordex_equate <- function(object, ...) {
  rows <- lapply(intersect(c("tse", "ose"), names(object)), function(m) {
    t <- object[[m]]
    d <- t$equivalent - t$score
    data.frame(method = m, scores = nrow(t), lowest = min(t$equivalent, na.rm = TRUE),
               highest = max(t$equivalent, na.rm = TRUE), mean_difference = mean(d, na.rm = TRUE),
               largest_difference = d[which.max(abs(d))], missing = sum(is.na(t$equivalent)),
               mean_se = if ("se" %in% names(t)) mean(t$se, na.rm = TRUE) else NA_real_)
  })
  structure(list(model = object$model, from = object$from, to = object$to, link = object$link,
                 conversions = tidy(do.call(rbind, rows))),
            class = "summary.vordex_equate")
}

#' @export
print.summary.vordex_equate <- function(x, ...) {
  cat(sprintf("Scores of %s (FROM, %d items) as scores of %s (TO, %d items), model %s\n",
              x$from$file, as.integer(x$from$items), x$to$file, as.integer(x$to$items), x$model))
  from <- if (!is.null(x$link$source)) paste0(" (", x$link$source, ")") else ""
  cat(sprintf("Link %s%s: A = %.6f, K = %.6f\n\n", x$link$method, from, x$link$A, x$link$K))
  print(x$conversions, row.names = FALSE)
  invisible(x)
}

#' @rdname vordex-results
#' @export
plot.vordex_equate <- function(x, ...) {
  methods <- intersect(c("tse", "ose"), names(x))
  if (!length(methods)) stop("the result holds no conversion", call. = FALSE)
  colours <- c(tse = "#1b9e77", ose = "#d95f02")
  old <- graphics::par(mfrow = c(1L, 2L))
  on.exit(graphics::par(old))
  all <- do.call(rbind, lapply(methods, function(m) data.frame(score = x[[m]]$score, equivalent = x[[m]]$equivalent)))
  graphics::plot(range(all$score), range(all$equivalent, finite = TRUE), type = "n", xlab = "FROM score",
                 ylab = "TO equivalent", main = "Conversion", ...)
  graphics::abline(0, 1, lty = 3, col = "grey50")
  for (m in methods) graphics::lines(x[[m]]$score, x[[m]]$equivalent, col = colours[[m]], type = "b", pch = 20)
  graphics::legend("topleft", legend = methods, col = colours[methods], lty = 1, bty = "n")
  band <- function(t) if ("se" %in% names(t)) 1.96 * t$se else 0
  ys <- unlist(lapply(methods, function(m) {
    t <- x[[m]]
    c(t$equivalent - t$score - band(t), t$equivalent - t$score + band(t))
  }))
  graphics::plot(range(all$score), range(c(0, ys), finite = TRUE), type = "n", xlab = "FROM score",
                 ylab = "equivalent - score", main = "Difference", ...)
  graphics::abline(h = 0, lty = 3, col = "grey50")
  for (m in methods) {
    t <- x[[m]]
    d <- t$equivalent - t$score
    if ("se" %in% names(t)) {
      ok <- is.finite(d) & is.finite(t$se)
      graphics::polygon(c(t$score[ok], rev(t$score[ok])), c(d[ok] - 1.96 * t$se[ok], rev(d[ok] + 1.96 * t$se[ok])),
                        col = grDevices::adjustcolor(colours[[m]], 0.2), border = NA)
    }
    graphics::lines(t$score, d, col = colours[[m]], type = "b", pch = 20)
  }
  invisible(x)
}

# ---- vordex_chain ----

chain_rows <- function(object, method) {
  f <- object$forms
  method <- if (is.null(method)) f$method[1] else method_key(method)$method
  rows <- f[f$method == method, , drop = FALSE]
  if (!nrow(rows)) stop("the chain has no method ", method, ": it has ", paste(unique(f$method), collapse = ", "), call. = FALSE)
  rows
}

#' @rdname vordex-results
#' @export
coef.vordex_chain <- function(object, method = NULL, ...) {
  rows <- chain_rows(object, method)
  rows <- rows[!rows$symmetric, , drop = FALSE]
  ak_matrix(rows, rows$form)
}

#' @rdname vordex-results
#' @export
vcov.vordex_chain <- function(object, form, method = NULL, ...) {
  rows <- chain_rows(object, method)
  ak_vcov(rows[rows$form == form & !rows$symmetric, , drop = FALSE], paste("form", form))
}

#' @rdname vordex-results
#' @export
as.data.frame.vordex_chain <- function(x, row.names = NULL, optional = FALSE, ...,
                                       table = c("forms", "links", "paths", "tests", "residuals", "items")) {
  table <- match.arg(table)
  out <- switch(table,
    forms = x$forms,
    links = x$links,
    paths = x$all_paths,
    tests = if (is.null(x$tests)) data.frame() else x$tests,
    residuals = bind_rows(lapply(names(x$simultaneous), function(m) {
      r <- x$simultaneous[[m]]$residuals
      if (NROW(r)) cbind(method = m, r, stringsAsFactors = FALSE)
    })),
    items = bind_rows(lapply(names(x$items), function(f) {
      i <- x$items[[f]]
      if (is.data.frame(i) && nrow(i)) cbind(form = f, i, stringsAsFactors = FALSE)
    })))
  tidy(out, row.names)
}

#' @rdname vordex-results
#' @export
summary.vordex_chain <- function(object, ...) {
  f <- object$forms
  keep <- intersect(c("form", "method", "symmetric", "A", "K", "se_A", "se_K", "cov_AK", "path"), names(f))
  structure(list(base = object$base, paths = object$paths, links = nrow(object$links),
                 converged = sum(object$links$converged), forms = tidy(f[keep])),
            class = "summary.vordex_chain")
}

#' @export
print.summary.vordex_chain <- function(x, ...) {
  cat(sprintf("Chain onto %s (%s paths): %d link fits, %d converged\n\n", x$base, x$paths, as.integer(x$links),
              as.integer(x$converged)))
  print(x$forms, row.names = FALSE)
  invisible(x)
}

#' @rdname vordex-results
#' @export
plot.vordex_chain <- function(x, ...) {
  f <- x$forms[!x$forms$symmetric, , drop = FALSE]
  forms <- unique(f$form)
  methods <- unique(f$method)
  colours <- grDevices::hcl.colors(max(2L, length(methods)), "Dark 3")[seq_along(methods)]
  old <- graphics::par(mfrow = c(1L, 2L))
  on.exit(graphics::par(old))
  shift <- if (length(methods) > 1L) seq(-0.2, 0.2, length.out = length(methods)) else 0
  for (what in c("A", "K")) {
    se <- paste0("se_", what)
    half <- if (se %in% names(f)) 1.96 * f[[se]] else rep(NA_real_, nrow(f))
    lim <- range(c(f[[what]], f[[what]] - half, f[[what]] + half), finite = TRUE)
    graphics::plot(c(0.5, length(forms) + 0.5), lim, type = "n", xaxt = "n", xlab = "form", ylab = what,
                   main = paste(what, "onto", x$base), ...)
    graphics::axis(1, at = seq_along(forms), labels = forms)
    for (k in seq_along(methods)) {
      rows <- f$method == methods[k]
      at <- match(f$form[rows], forms) + shift[k]
      graphics::points(at, f[[what]][rows], pch = 19, col = colours[k])
      ok <- is.finite(half[rows]) & half[rows] > 0
      if (any(ok)) graphics::arrows(at[ok], (f[[what]][rows] - half[rows])[ok], at[ok], (f[[what]][rows] + half[rows])[ok],
                                    angle = 90, code = 3, length = 0.03, col = colours[k])
    }
    graphics::legend("topleft", legend = methods, col = colours, pch = 19, bty = "n")
  }
  invisible(x)
}
