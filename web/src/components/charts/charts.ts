// Every chart drawn with the chart library, loaded as one piece through lazy-charts.tsx.
export { AverageDurationChart, MilestoneVelocityChart, SessionsPerDayChart, TokensPerDayChart } from './project-charts';
export { GlobalChartsGrid } from './global-charts';
