#include "server/web/pages/site_css.h"

namespace twang::web::pages {

// The game's look: a soft sky behind, flat panels with dark outlines, DejaVu Sans.
const char* const kSiteCss = R"css(
*{box-sizing:border-box}
html{font-family:"DejaVu Sans",Verdana,sans-serif;color:#1f2d3a;
  background:linear-gradient(#bfe3f7,#f3f7ee 60%) fixed;min-height:100%}
body{margin:0;min-height:100vh;display:flex;flex-direction:column}
a{color:#1d5f96}
a:hover,a:focus{color:#0c3e66}
.top{background:#2b4a63;border-bottom:3px solid #16293a;color:#fff}
.top .bar{max-width:760px;margin:0 auto;padding:10px 16px;display:flex;align-items:center;gap:12px}
.brand{color:#fff;text-decoration:none;font-weight:bold;font-size:1.5rem;letter-spacing:.04em;
  display:flex;align-items:center;gap:8px}
.brand:hover,.brand:focus{color:#ffe07a}
.brand img{width:34px;height:38px}
main{flex:1;width:100%;max-width:760px;margin:0 auto;padding:16px}
h1{font-size:1.6rem;margin:.2em 0 .1em}
h2{font-size:1.2rem;margin:1.2em 0 .5em}
.count{margin:0 0 12px;color:#4a5d6e}
.search{display:flex;gap:8px;margin:0 0 16px}
.search label{position:absolute;left:-9999px}
.search input{flex:1;min-width:0;font:inherit;padding:8px 12px;border:2px solid #2b4a63;
  border-radius:10px;background:#fff}
.search button{font:inherit;font-weight:bold;padding:8px 16px;border:2px solid #16293a;
  border-radius:10px;background:#f2b233;color:#1f2d3a;cursor:pointer}
.search button:hover{background:#ffc94d}
.panel{background:#fffdf7;border:2px solid #2b4a63;border-radius:14px;overflow:hidden;
  box-shadow:0 3px 0 rgba(22,41,58,.25)}
.ladder{list-style:none;margin:0;padding:0}
.ladder li{display:grid;grid-template-columns:3.6em 48px 1fr;align-items:center;gap:10px;
  padding:6px 14px;border-top:1px solid #e3e7dc}
.ladder li:first-child{border-top:0}
.ladder li:nth-child(even){background:#f4f6ee}
.ladder .rank{font-weight:bold;text-align:right;font-variant-numeric:tabular-nums;color:#2b4a63}
.ladder li.top1 .rank{color:#b8860b}
.ladder li.top2 .rank{color:#7d8a96}
.ladder li.top3 .rank{color:#a0522d}
.ladder .name{font-weight:bold;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;
  text-decoration:none}
.ladder .name:hover,.ladder .name:focus{text-decoration:underline}
.head{display:block;width:40px;height:45px;object-fit:contain}
.nohead{display:block;width:40px;height:45px;border-radius:50%;background:#d9e4ea}
.note{padding:18px 14px;margin:0;color:#4a5d6e}
.pages{display:flex;justify-content:space-between;align-items:center;gap:8px;margin:14px 0;
  flex-wrap:wrap}
.pages .here{color:#4a5d6e}
.pages a{font-weight:bold;text-decoration:none;padding:6px 12px;border:2px solid #2b4a63;
  border-radius:10px;background:#fffdf7}
.profile{display:flex;align-items:center;gap:16px;padding:14px}
.profile .head,.profile .nohead{width:96px;height:108px}
.profile h1{overflow-wrap:anywhere}
.place{margin:.3em 0 0;font-size:1.1rem}
.place strong{font-size:1.5rem;color:#2b4a63}
.results{width:100%;border-collapse:collapse}
.results th,.results td{text-align:left;padding:8px 12px;border-top:1px solid #e3e7dc}
.results th{background:#2b4a63;color:#fff;font-weight:bold;border-top:0}
.results td.win{color:#2e7d32;font-weight:bold}
.results td.loss{color:#b23b2e;font-weight:bold}
.results td:first-child{white-space:nowrap}
.results td:last-child{overflow-wrap:anywhere}
.back{margin:16px 0}
footer{color:#4a5d6e;text-align:center;font-size:.85rem;padding:12px 16px 18px}
@media (max-width:480px){
  main{padding:12px 10px}
  h1{font-size:1.35rem}
  .ladder li{grid-template-columns:2.8em 40px 1fr;gap:8px;padding:5px 10px}
  .head,.nohead{width:36px;height:40px}
  .profile .head,.profile .nohead{width:72px;height:81px}
  .results th,.results td{padding:7px 8px;font-size:.92rem}
}
)css";

}  // namespace twang::web::pages
